#pragma once

// Test support for Windows: what a loaded DLL asks of the system's locks, waits, wake-ups, heaps
// and sockets, counted where the DLL calls them, in its import address table.

#include <map>
#include <string>

/**
    Counts the calls a loaded module makes through its imports to the system's synchronisation,
    heap and socket functions (EnterCriticalSection, AcquireSRWLock*, WaitForSingleObject,
    SetEvent, WakeByAddressSingle, Sleep, HeapAlloc, malloc, free, send, ... whichever DLL they
    are imported from), on the thread that counts, while it counts. Building it points those
    entries of the module's import address table at counting stand-ins that call the real
    functions; destroying it points them back.

    What the module calls inside itself (a statically linked mutex's spin on an atomic) or looks up
    with GetProcAddress is not seen: only what crosses into the system through its imports.

    Threads: build, count and destroy it on the thread whose calls it counts; destroy it before
    the module is unloaded. One at a time in a process.
*/
class ImportedCallCounting
{
public:
    explicit ImportedCallCounting (void* moduleHandle);
    ~ImportedCallCounting();

    /** Empty when the module's imports could be read; otherwise why not. */
    const std::string& getFailure() const noexcept { return failure; }

    /** The functions the module imports that are counted, each with the DLL it comes from. */
    const std::map<std::string, std::string>& getCountedImports() const noexcept { return counted; }

    /** Counts the calls the function makes on this thread. */
    template <typename Function>
    void count (Function&& function)
    {
        const CountingOnThisThread counting;
        function();
    }

    /** Every counted function called at least once since this was built, with its calls. */
    std::map<std::string, long> getCounts() const;

    ImportedCallCounting (const ImportedCallCounting&) = delete;
    ImportedCallCounting& operator= (const ImportedCallCounting&) = delete;

private:
    /** Counts this thread's calls while it exists. */
    struct CountingOnThisThread
    {
        CountingOnThisThread() noexcept;
        ~CountingOnThisThread();
    };

    void patch (bool install);

    void* module;
    std::string failure;
    std::map<std::string, std::string> counted;
};
