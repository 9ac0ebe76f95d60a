/* A library built the development way, against this machine's C library,
   that takes a function only glibc 2.36 and newer have: what a shipped
   library must never be. The tests show the interface check refusing it and
   an older C library refusing to load it. */
#include <stdint.h>
#include <stdlib.h>

uint32_t needs_new_libc(void) { return arc4random(); }
