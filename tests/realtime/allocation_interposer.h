// Counts heap allocations and releases made on the calling thread while armed,
// and makes them fail on demand.
// The test executable replaces malloc, calloc, realloc, free, the aligned
// allocators and every form of operator new and delete; each replacement
// forwards to the C library's own allocator and, while the calling thread is
// armed, counts the call.
#pragma once

#include <cstddef>

namespace rtcheck {

struct AllocationCount {
    long allocations = 0;             // malloc, calloc, realloc, aligned forms, operator new
    long releases = 0;                // free, realloc of a block, operator delete
    const char* firstCall = nullptr;  // the first counted function, for the failure message
    std::size_t firstSize = 0;
};

// Starts counting on this thread from zero.
void arm();
// Stops counting on this thread and returns what was counted since arm().
AllocationCount disarm();

// While one of these lives, every allocation on this thread of at least
// `fromBytes` fails as it does when memory runs out: the C functions return
// null, operator new throws std::bad_alloc, the nothrow forms return null.
class FailingAllocations {
public:
    explicit FailingAllocations(std::size_t fromBytes = 0);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
    long refused() const;  // allocations refused so far
};

}  // namespace rtcheck
