// A module with thread-local data, loaded by LxSanitizerTest with dlopen as
// EGL loads Mesa's driver: its block is allocated on the first access from
// each thread.
thread_local long s_block[2];

extern "C" long* LxSanitizerTestTlsBlock() {
    return s_block;
}
