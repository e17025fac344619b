/*
 * Counts the heap allocations and mutex locks made between startCounting and stopCounting. It
 * defines the allocation functions and pthread_mutex_lock itself, counts each call while the flag
 * is up, then forwards it to the real implementation; under a sanitizer a hook counts the
 * allocations instead. The counters are atomic and shared by the whole process, so calls from
 * other threads count too.
 */
#include "RealtimeChecks.h"

#include <atomic>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

namespace
{
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
std::atomic<int> locks{0};

void countAllocation()
{
    if (counting)
        ++allocations;
}
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer owns malloc and cannot be bypassed, but it reports every allocation to a hook.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

namespace
{
// The variable exists for its initialiser, which installs the hooks during static initialisation.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (
    [] (const volatile void*, std::size_t) { countAllocation(); }, [] (const volatile void*) {});
} // namespace
#else
extern "C"
{
    // These are glibc's own entry points; calling plain malloc from the replacement would recurse
    // without end.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);

    // operator new and JUCE's heap blocks both end up here
    void* malloc (std::size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        countAllocation();
        return __libc_realloc (p, size);
    }
}
#endif

extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    if (counting)
        ++locks;
    // RTLD_NEXT finds the next definition after this one, and the static keeps the result after
    // the first call.
    static const auto real = reinterpret_cast<int (*) (pthread_mutex_t*)> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return real (m);
}

namespace realtime
{
void startCounting()
{
    // Clearing comes before the flag goes up, so no counted call is wiped out.
    allocations = 0;
    locks = 0;
    counting = true;
}

Counts stopCounting()
{
    counting = false;
    return {allocations.load(), locks.load()};
}
} // namespace realtime
