// Counts heap allocations and releases made on the calling thread while armed.
// The test executable replaces malloc, calloc, realloc, free, the aligned
// allocators and every form of operator new and delete; each replacement
// forwards to the C library's own allocator and, while the calling thread is
// armed, counts the call.
#pragma once

#include <cstddef>

namespace rtcheck {

struct AllocationCount {
    long allocations = 0;  // malloc, calloc, realloc, aligned forms, operator new
    long releases = 0;     // free, realloc of a block, operator delete
    const char* firstCall = nullptr;  // the first counted function, for the failure message
    std::size_t firstSize = 0;
};

// Starts counting on this thread from zero.
void arm();
// Stops counting on this thread and returns what was counted since arm().
AllocationCount disarm();

}  // namespace rtcheck
