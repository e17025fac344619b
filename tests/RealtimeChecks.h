#pragma once

// Counts heap allocations and mutex locks, from any thread, between start and stop. The test
// program that links RealtimeChecks.cpp replaces pthread_mutex_lock and malloc, calloc and realloc
// (in a sanitized build, whose allocator cannot be replaced, it hooks that allocator instead).
namespace realtime
{
struct Counts
{
    int allocations = 0;
    int locks = 0;
};

void startCounting();
Counts stopCounting();
} // namespace realtime
