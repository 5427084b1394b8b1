#pragma once
// The address sanitizer's defaults for this program's sanitizer build
// (QOR_SANITIZE). Included once, by the file that holds main() of each
// executable; ASAN_OPTIONS given at run time still override them.
//
// intercept_tls_get_addr=0: the leak checker of GCC 12's runtime guesses the
// bounds of a thread's dynamic TLS block from a header that only glibc 2.19
// wrote. With a newer glibc, a block that happens to begin 16 bytes past a
// page boundary yields a range of garbage bounds, and the checker's tracer
// dies of a segmentation fault at the exit of a test that passed. Such blocks
// come from libjpeg, which Qt's JPEG plugin loads at run time (the PDF writer
// of the print path saves pictures as JPEG): each thread that touches it gets
// one, at an offset that depends on what the thread allocated before.
// Without the interception the dynamic TLS blocks are not scanned; leak
// detection stays on for the heap, the stacks, static TLS and the globals.

#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((used, visibility("default"))) const char *__asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif
