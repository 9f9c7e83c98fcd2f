// Options of the sanitizer runtime for every program of a sanitizer build
// (kv, the peers, the tests, the fuzz replays); ASAN_OPTIONS still overrides
// them. Linked into each executable directly, never through a library.
//
// intercept_tls_get_addr=0: g++ 12's runtime guesses the extent of a
// dynamically loaded module's thread-local block from a header that older C
// libraries put in front of it. Debian 12's glibc allocates the block with
// malloc instead, so whenever the block starts 16 bytes past a page boundary
// the guess reads the allocator's own chunk header as a range, and the leak
// scan at exit dies reading it ("Tracer caught signal 11"). Mesa's driver and
// LLVM hold such blocks in every GL test process, and where they land depends
// on the allocation order of the run. The blocks are heap chunks reachable
// from each thread's vector of thread-local blocks, so the scan still sees
// everything they hold.

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif
