#if defined(__SANITIZE_ADDRESS__)
// Chromium inside Qt WebEngine frees some of its objects with a sized delete
// of another size (its own allocator hides that in a normal build); under
// AddressSanitizer the mismatch aborts the program at the engine's first page.
// Every program that may start the engine has this file compiled in (through
// TvrEngineAsanOptions) and turns that one check off; ASAN_OPTIONS still wins.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif
