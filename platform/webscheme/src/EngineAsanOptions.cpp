#if defined(__SANITIZE_ADDRESS__)
// The sanitizer settings of every program that may start the browser engine
// (the client among them): each has this file compiled in (through
// TvrEngineAsanOptions); ASAN_OPTIONS still wins.
//
// new_delete_type_mismatch=0: Chromium inside Qt WebEngine frees some of its
// objects with a sized delete of another size (its own allocator hides that in
// a normal build); under AddressSanitizer the mismatch aborts the program at
// the engine's first page.
//
// intercept_tls_get_addr=0: the runtime of this compiler notes each thread's
// dynamic thread-local blocks (those of libraries loaded at run time: the
// OpenGL driver, the toolkit's plug-ins) by guessing the C library's layout: a
// block that starts 16 bytes into a page is taken for one with an old header,
// and two words before it are read as its address and size. Blocks come from
// malloc, so now and then one starts there; its range is then garbage, and the
// leak check at exit crashes scanning it ("Tracer caught signal 11") for a
// thread still running, and the program ends with 1 without any leak. Without
// the interception those blocks are heap blocks like others, reached through
// the thread's own data.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0:intercept_tls_get_addr=0";
}
#endif
