#include "LibcStandIns.h"

// Stands in, for the whole test program, for the C library's allocator (so that tests can make
// large allocations fail and count allocations) and for its mutex and condition-variable entry
// points (so that tests can count them on one thread). System calls are counted by the kernel
// (SystemCallCounter.h), which also sees those the C library makes inside itself. Each stand-in asks or tells
// LibcStandIns and then calls the C library's own function.

#if TAMBRELLO_LIBC_STAND_INS

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
    using LibcStandIns::Call;
    using LibcStandIns::noteCall;

    void* refuse() noexcept
    {
        errno = ENOMEM;
        return nullptr;
    }

    /** The C library's own definition of a function that this program stands in for. Looked up
        once, the first time it is needed (the lookup itself takes no mutex of ours).
    */
    template <typename Function>
    Function next (const char* name, std::atomic<Function>& cached) noexcept
    {
        auto function = cached.load (std::memory_order_acquire);

        if (function == nullptr)
        {
            function = reinterpret_cast<Function> (::dlsym (RTLD_NEXT, name));
            cached.store (function, std::memory_order_release);
        }

        return function;
    }

    std::atomic<int (*) (pthread_mutex_t*)> libcMutexLock { nullptr }, libcMutexTryLock { nullptr };
    std::atomic<int (*) (pthread_cond_t*)> libcCondSignal { nullptr }, libcCondBroadcast { nullptr };
}

extern "C"
{
    void* malloc (size_t size)
    {
        noteCall (Call::heap);
        return LibcStandIns::shouldRefuseAllocation (size) ? refuse() : __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteCall (Call::heap);

        if (size != 0 && count > ((size_t) -1) / size)
            return refuse();

        return LibcStandIns::shouldRefuseAllocation (count * size) ? refuse() : __libc_calloc (count, size);
    }

    void* realloc (void* block, size_t size)
    {
        noteCall (Call::heap);
        return LibcStandIns::shouldRefuseAllocation (size) ? refuse() : __libc_realloc (block, size);
    }

    void free (void* block)
    {
        if (block != nullptr)
            noteCall (Call::heap);

        __libc_free (block);
    }

    void* memalign (size_t alignment, size_t size)
    {
        noteCall (Call::heap);
        return LibcStandIns::shouldRefuseAllocation (size) ? refuse() : __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size) { return memalign (alignment, size); }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        auto* block = memalign (alignment, size);

        if (block == nullptr)
            return ENOMEM;

        *result = block;
        return 0;
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        noteCall (Call::mutexLock);
        return next ("pthread_mutex_lock", libcMutexLock) (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        noteCall (Call::mutexLock);
        return next ("pthread_mutex_trylock", libcMutexTryLock) (mutex);
    }

    int pthread_cond_signal (pthread_cond_t* condition)
    {
        noteCall (Call::conditionWake);
        return next ("pthread_cond_signal", libcCondSignal) (condition);
    }

    int pthread_cond_broadcast (pthread_cond_t* condition)
    {
        noteCall (Call::conditionWake);
        return next ("pthread_cond_broadcast", libcCondBroadcast) (condition);
    }
}

#endif
