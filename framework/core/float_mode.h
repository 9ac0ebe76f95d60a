// Flush-to-zero for the duration of a scope. Subnormal arithmetic is slow on
// many cores and the echo's decaying filters would otherwise live there; the
// previous control-register value comes back on every way out, unwinding
// included, so the host's own floating-point mode is never disturbed.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace vorn {

class ScopedFlushToZero {
public:
#if defined(__aarch64__)
    using Register = uint64_t;
    static constexpr Register kFlushBits = Register{1} << 24;  // FPCR.FZ
    static Register read() {
        Register value;
        asm volatile("mrs %0, fpcr" : "=r"(value));
        return value;
    }
    static void write(Register value) { asm volatile("msr fpcr, %0" : : "r"(value) : "memory"); }
#elif defined(__arm__)
    using Register = uint32_t;
    static constexpr Register kFlushBits = Register{1} << 24;  // FPSCR.FZ
    static Register read() {
        Register value;
        asm volatile("vmrs %0, fpscr" : "=r"(value));
        return value;
    }
    static void write(Register value) { asm volatile("vmsr fpscr, %0" : : "r"(value) : "memory"); }
#elif defined(__x86_64__) || defined(__i386__)
    // ARM's FZ flushes subnormal inputs and results alike; on SSE that takes
    // flush-to-zero (bit 15) and denormals-are-zero (bit 6) together.
    using Register = uint32_t;
    static constexpr Register kFlushBits = 0x8040;
    static Register read() { return _mm_getcsr(); }
    static void write(Register value) { _mm_setcsr(value); }
#else
#error "no flush-to-zero control for this processor"
#endif

    ScopedFlushToZero() : saved_(read()) { write(saved_ | kFlushBits); }
    ~ScopedFlushToZero() { write(saved_); }
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
    Register saved_;
};

}  // namespace vorn
