#include "ImportedCallCounting.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace
{
    // The functions counted, by the name the module imports them under.
    constexpr const char* countedNames[] {
        // locks
        "EnterCriticalSection", "TryEnterCriticalSection", "LeaveCriticalSection", "AcquireSRWLockExclusive",
        "AcquireSRWLockShared", "TryAcquireSRWLockExclusive", "TryAcquireSRWLockShared", "ReleaseSRWLockExclusive",
        "ReleaseSRWLockShared", "RtlEnterCriticalSection", "RtlLeaveCriticalSection",
        // waits
        "WaitForSingleObject", "WaitForSingleObjectEx", "WaitForMultipleObjects", "WaitForMultipleObjectsEx",
        "SignalObjectAndWait", "SleepConditionVariableCS", "SleepConditionVariableSRW", "WaitOnAddress", "Sleep",
        "SleepEx", "SwitchToThread", "NtWaitForSingleObject", "NtDelayExecution", "RtlWaitOnAddress",
        // wake-ups and the objects behind them
        "SetEvent", "ResetEvent", "PulseEvent", "ReleaseSemaphore", "ReleaseMutex", "WakeConditionVariable",
        "WakeAllConditionVariable", "WakeByAddressSingle", "WakeByAddressAll", "NtSetEvent", "RtlWakeAddressSingle",
        "RtlWakeAddressAll", "CreateEventA", "CreateEventW", "CreateSemaphoreA", "CreateSemaphoreW", "CreateMutexA",
        "CreateMutexW", "CloseHandle",
        // heaps
        "HeapAlloc", "HeapReAlloc", "HeapFree", "GlobalAlloc", "GlobalFree", "LocalAlloc", "LocalFree", "VirtualAlloc",
        "VirtualFree", "RtlAllocateHeap", "RtlFreeHeap", "malloc", "calloc", "realloc", "free", "_aligned_malloc",
        "_aligned_realloc", "_aligned_free", "CoTaskMemAlloc", "CoTaskMemFree",
        // sockets
        "socket", "connect", "send", "recv", "WSASend", "WSARecv", "select", "WSAPoll", "ioctlsocket", "shutdown",
        "closesocket", "WSASetEvent", "WSAResetEvent", "WSAEventSelect", "WSAWaitForMultipleEvents"
    };

    constexpr size_t numCounted = std::size (countedNames);

    // Every counted function takes at most eight integer or pointer arguments and returns one or
    // nothing, so one stand-in shape forwards them all under the x64 calling convention: the
    // arguments a caller did not pass are read from its stack and ignored by the real function.
    using Forwarded = std::uintptr_t (*) (std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                                          std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t);

    std::array<std::atomic<Forwarded>, numCounted> originals {};
    std::array<std::atomic<long>, numCounted> counts {};
    // 0 means that no thread is being counted; Windows gives no thread that id.
    std::atomic<DWORD> countedThread { 0 };

    /** Whether the function frees what its first argument points to: given a null pointer, as the
        C library's free may be, it does nothing, and is not counted.
    */
    constexpr bool freesItsFirstArgument (const char* name)
    {
        // HeapFree is not listed because its first argument is the heap, not the memory to free.
        const std::string_view n (name);
        return n == "free" || n == "_aligned_free" || n == "CoTaskMemFree";
    }

    // The module calls through a bare function pointer that carries no context, so each counted
    // name needs its own instantiation to know its index.
    template <size_t index>
    std::uintptr_t standIn (std::uintptr_t a, std::uintptr_t b, std::uintptr_t c, std::uintptr_t d, std::uintptr_t e,
                            std::uintptr_t f, std::uintptr_t g, std::uintptr_t h)
    {
        // Relaxed order is enough: the counted thread stored its own id and sees its own write,
        // while other threads compare unequal and just forward.
        const auto thread = countedThread.load (std::memory_order_relaxed);

        if (thread != 0 && thread == ::GetCurrentThreadId()
            && ! (freesItsFirstArgument (countedNames[index]) && a == 0))
            counts[index].fetch_add (1, std::memory_order_relaxed);

        return originals[index].load (std::memory_order_relaxed) (a, b, c, d, e, f, g, h);
    }

    template <size_t... indices>
    constexpr std::array<Forwarded, numCounted> makeStandIns (std::index_sequence<indices...>)
    {
        // The indices expand in order, so standIns[i] counts in counts[i] and forwards to the
        // function named by countedNames[i].
        return { &standIn<indices>... };
    }

    const std::array<Forwarded, numCounted> standIns = makeStandIns (std::make_index_sequence<numCounted>());

    // The match is exact and case-sensitive, and -1 means not counted. The linear search runs only
    // while patching, never inside a counted call.
    int findCounted (const char* name)
    {
        for (size_t i = 0; i < numCounted; ++i)
            if (std::strcmp (countedNames[i], name) == 0)
                return (int) i;

        return -1;
    }

    bool writeSlot (ULONGLONG& slot, ULONGLONG value)
    {
        DWORD oldProtection = 0;

        // The loader usually leaves the import table read-only, so writing without this would
        // fault. On failure the slot keeps its old value.
        if (! ::VirtualProtect (&slot, sizeof (slot), PAGE_READWRITE, &oldProtection))
            return false;

        // The store is atomic because another thread may be calling through the slot; it gets
        // either the old or the new address, never a mix.
        reinterpret_cast<std::atomic<ULONGLONG>&> (slot).store (value);
        ::VirtualProtect (&slot, sizeof (slot), oldProtection, &oldProtection);
        return true;
    }
}

//==============================================================================
ImportedCallCounting::ImportedCallCounting (void* moduleHandle) : module (moduleHandle)
{
    // The counters outlive each object, so results of an earlier one would otherwise be added to.
    for (auto& c : counts)
        c = 0;

    patch (true);
}

// The module must still be loaded here, as patch() reads its headers and writes its slots again.
ImportedCallCounting::~ImportedCallCounting() { patch (false); }

ImportedCallCounting::CountingOnThisThread::CountingOnThisThread() noexcept { countedThread = ::GetCurrentThreadId(); }

// Scopes do not nest: the end of an inner one stops the counting for the outer one too.
ImportedCallCounting::CountingOnThisThread::~CountingOnThisThread() { countedThread = 0; }

std::map<std::string, long> ImportedCallCounting::getCounts() const
{
    std::map<std::string, long> calls;

    // Functions that were not called are left out, so an empty map means that no call was counted.
    for (size_t i = 0; i < numCounted; ++i)
        if (const auto n = counts[i].load(); n > 0)
            calls[countedNames[i]] = n;

    return calls;
}

void ImportedCallCounting::patch (bool install)
{
    // A module handle is the address the image is loaded at, and the offsets in its headers are
    // relative to that address.
    auto* const base = static_cast<unsigned char*> (module);

    if (base == nullptr)
    {
        failure = "no module";
        return;
    }

    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*> (base + dos->e_lfanew);

    if (dos->e_magic != IMAGE_DOS_SIGNATURE || nt->Signature != IMAGE_NT_SIGNATURE
        || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
    {
        failure = "not a loaded 64-bit PE module";
        return;
    }

    // Only this table is walked, so functions the module looks up at run time with GetProcAddress
    // are not counted.
    const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];

    if (imports.VirtualAddress == 0)
    {
        failure = "the module imports nothing";
        return;
    }

    // A descriptor whose Name is 0 ends the list; there is one for each imported DLL.
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*> (base + imports.VirtualAddress); d->Name != 0; ++d)
    {
        // The names stay in the lookup table; the address table beside it holds what was bound.
        if (d->OriginalFirstThunk == 0)
            continue;

        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*> (base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*> (base + d->FirstThunk);

        // Both tables run in parallel, entry for entry, so the name found at one position belongs
        // to the address in the slot at the same position.
        for (; names->u1.AddressOfData != 0; ++names, ++slots)
        {
            // An import by ordinal has no name to compare, so it stays unpatched.
            if (IMAGE_SNAP_BY_ORDINAL64 (names->u1.Ordinal))
                continue;

            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*> (base + names->u1.AddressOfData);
            const auto name = reinterpret_cast<const char*> (byName->Name);
            const auto index = findCounted (name);

            if (index < 0)
                continue;

            auto& slot = slots->u1.Function;

            if (install)
            {
                originals[(size_t) index] = reinterpret_cast<Forwarded> (slot);

                if (writeSlot (slot, reinterpret_cast<ULONGLONG> (standIns[(size_t) index])))
                    counted[name] = reinterpret_cast<const char*> (base + d->Name);
                else
                    failure = std::string ("cannot write the import address table entry of ") + name;
            }
            else if (slot == reinterpret_cast<ULONGLONG> (standIns[(size_t) index]))
            {
                writeSlot (slot, reinterpret_cast<ULONGLONG> (originals[(size_t) index].load()));
            }
        }
    }
}
