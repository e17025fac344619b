#pragma once

// Counts heap allocations and mutex locks, from any thread, between start and stop. The test
// program that links RealtimeChecks.cpp replaces malloc, calloc, realloc and pthread_mutex_lock.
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
