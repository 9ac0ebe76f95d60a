// Replacements of the C and C++ allocation functions for the allocation test.
// Everything here runs inside malloc: no allocation, no locking, no stdio.
#include "tests/realtime/allocation_interposer.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

extern "C" {
// The C library's allocator under its internal names. Calling malloc or free from the replacements
// below would land in those same replacements, so forwarding goes through these instead.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace rtcheck {

namespace {

// Per thread, so the host's other threads (none in this test) never count.
thread_local bool armed = false;
// The initializers are constants, so a thread's first use of these variables runs no constructor
// inside malloc. The count survives disarm() and is cleared by the next arm().
thread_local AllocationCount counted;
thread_local bool failing = false;
thread_local std::size_t failingFrom = 0;
thread_local long refusedCount = 0;

// True when an allocation of `size` bytes is to fail (and counts it as refused).
bool refuse(std::size_t size) {
    // The limit is inclusive: with failingFrom at 65536, a request of 65535 bytes passes and one
    // of 65536 is refused. With 0, even a request for 0 bytes is refused.
    if (!failing || size < failingFrom) return false;
    ++refusedCount;
    errno = ENOMEM;
    return true;
}

// Keeps the pointer and not a copy of the text, so `function` must be a string literal. Callers
// note before they ask refuse(), so a refused request counts as an allocation too.
void noteAllocation(const char* function, std::size_t size) {
    if (!armed) return;
    if (counted.allocations + counted.releases == 0) {
        counted.firstCall = function;
        counted.firstSize = size;
    }
    ++counted.allocations;
}

// A null block releases nothing and is not counted. When a release is the first call, firstSize is
// 0 because the block's size is not known here.
void noteRelease(const char* function, void* block) {
    if (!armed || block == nullptr) return;
    if (counted.allocations + counted.releases == 0) {
        counted.firstCall = function;
        counted.firstSize = 0;
    }
    ++counted.releases;
}

// For 64, 64 & 63 is 0; for 48, 48 & 47 is 32. Zero needs its own test because the mask alone
// would accept it.
bool isPowerOfTwo(std::size_t x) { return x != 0 && (x & (x - 1)) == 0; }

void* newBlock(std::size_t size, const char* function) {
    noteAllocation(function, size);
    if (refuse(size)) throw std::bad_alloc();
    // operator new must return a non-null pointer even for 0 bytes, which malloc(0) need not do,
    // so 0 becomes 1. Going to __libc_malloc and not to malloc keeps one new at one count.
    void* block = __libc_malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* newAlignedBlock(std::size_t size, std::align_val_t alignment, const char* function) {
    noteAllocation(function, size);
    if (refuse(size)) throw std::bad_alloc();
    void* block = __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

// Serves the aligned forms as well: a block from __libc_memalign goes back through __libc_free,
// which needs neither its size nor its alignment.
void deleteBlock(void* block, const char* function) {
    noteRelease(function, block);
    __libc_free(block);
}

}  // namespace

void arm() {
    counted = AllocationCount{};
    armed = true;
}

AllocationCount disarm() {
    armed = false;
    return counted;
}

// The state belongs to the thread and not to the object, so keep one alive at a time: the end of
// an inner one would stop the failures for the outer one, and its start would reset the count.
FailingAllocations::FailingAllocations(std::size_t fromBytes) {
    refusedCount = 0;
    failingFrom = fromBytes;
    failing = true;
}
FailingAllocations::~FailingAllocations() { failing = false; }
long FailingAllocations::refused() const { return refusedCount; }

}  // namespace rtcheck

using rtcheck::deleteBlock;
using rtcheck::newAlignedBlock;
using rtcheck::newBlock;
using rtcheck::noteAllocation;
using rtcheck::noteRelease;
using rtcheck::refuse;

// ---- The C library's allocation functions ---------------------------------------

extern "C" {

void* malloc(std::size_t size) noexcept {
    noteAllocation("malloc", size);
    if (refuse(size)) return nullptr;
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    noteAllocation("calloc", count * size);
    if (refuse(count * size)) return nullptr;
    return __libc_calloc(count, size);
}

// Counts as one allocation plus, for a non-null block, one release, even if the block is resized
// in place. A refusal returns before the release is noted because the caller still owns the old
// block.
void* realloc(void* block, std::size_t size) noexcept {
    noteAllocation("realloc", size);
    if (refuse(size)) return nullptr;
    noteRelease("realloc", block);
    return __libc_realloc(block, size);
}

void* reallocarray(void* block, std::size_t count, std::size_t size) noexcept {
    // Rejects a product that would wrap before it is computed; the test for 0 guards the division.
    // Such a call returns uncounted, since it never reaches noteAllocation.
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    noteAllocation("reallocarray", count * size);
    if (refuse(count * size)) return nullptr;
    noteRelease("reallocarray", block);
    return __libc_realloc(block, count * size);
}

void free(void* block) noexcept {
    noteRelease("free", block);
    __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    noteAllocation("memalign", size);
    if (refuse(size)) return nullptr;
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    noteAllocation("aligned_alloc", size);
    if (refuse(size)) return nullptr;
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
    noteAllocation("posix_memalign", size);
    if (refuse(size)) return ENOMEM;
    // With 8-byte pointers, 64 passes, 4 fails the multiple test, 24 passes it but is no power of
    // two, and 0 is caught only by isPowerOfTwo. Errors go back as the return value, and *result
    // is written only on success.
    if (alignment % sizeof(void*) != 0 || !rtcheck::isPowerOfTwo(alignment)) return EINVAL;
    void* block = __libc_memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *result = block;
    return 0;
}

void* valloc(std::size_t size) noexcept {
    noteAllocation("valloc", size);
    if (refuse(size)) return nullptr;
    return __libc_memalign(static_cast<std::size_t>(getpagesize()), size);
}

void* pvalloc(std::size_t size) noexcept {
    noteAllocation("pvalloc", size);
    if (refuse(size)) return nullptr;
    const auto page = static_cast<std::size_t>(getpagesize());
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 9095 / 4096 = 2 pages, or 8192
    // bytes, while 4096 stays 4096.
    return __libc_memalign(page, (size + page - 1) / page * page);
}

}  // extern "C"

// ---- Every replaceable form of operator new and delete --------------------------

void* operator new(std::size_t size) { return newBlock(size, "operator new"); }
void* operator new[](std::size_t size) { return newBlock(size, "operator new[]"); }
// Does not share newBlock(), which reports failure by throwing; here a null result from the
// allocator is simply passed on.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    noteAllocation("operator new (nothrow)", size);
    if (refuse(size)) return nullptr;
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    noteAllocation("operator new[] (nothrow)", size);
    if (refuse(size)) return nullptr;
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return newAlignedBlock(size, alignment, "operator new (aligned)");
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return newAlignedBlock(size, alignment, "operator new[] (aligned)");
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    noteAllocation("operator new (aligned, nothrow)", size);
    if (refuse(size)) return nullptr;
    return __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    noteAllocation("operator new[] (aligned, nothrow)", size);
    if (refuse(size)) return nullptr;
    return __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}

void operator delete(void* block) noexcept { deleteBlock(block, "operator delete"); }
void operator delete[](void* block) noexcept { deleteBlock(block, "operator delete[]"); }
// The size is ignored, as is the alignment in the forms below; each form differs only in the name
// it records, which tells a failed test which one ran first.
void operator delete(void* block, std::size_t) noexcept { deleteBlock(block, "operator delete (sized)"); }
void operator delete[](void* block, std::size_t) noexcept { deleteBlock(block, "operator delete[] (sized)"); }
void operator delete(void* block, const std::nothrow_t&) noexcept { deleteBlock(block, "operator delete (nothrow)"); }
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    deleteBlock(block, "operator delete[] (nothrow)");
}
void operator delete(void* block, std::align_val_t) noexcept { deleteBlock(block, "operator delete (aligned)"); }
void operator delete[](void* block, std::align_val_t) noexcept { deleteBlock(block, "operator delete[] (aligned)"); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    deleteBlock(block, "operator delete (sized, aligned)");
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    deleteBlock(block, "operator delete[] (sized, aligned)");
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    deleteBlock(block, "operator delete (aligned, nothrow)");
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    deleteBlock(block, "operator delete[] (aligned, nothrow)");
}
