// A stand-in for a library of the program folder, built twice (STANDIN_VERSION
// 1 and 2) as libStandIn.so: each build has a symbol the other lacks, so a
// program of one build does not start with the library of the other.
#define STANDIN_TEXT_(v) #v
#define STANDIN_TEXT(v) STANDIN_TEXT_(v)

extern "C" {

__attribute__((visibility("default"))) const char* StandInLibraryVersion() { return STANDIN_TEXT(STANDIN_VERSION); }

#if STANDIN_VERSION == 1
__attribute__((visibility("default"))) int standin_only_in_1 = 1;
#else
__attribute__((visibility("default"))) int standin_only_in_2 = 2;
#endif
}
