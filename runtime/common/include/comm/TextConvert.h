#pragma once
// The lo_ helpers: text conversions between the system code page (UTF-8 on Linux),
// wide text (wchar_t) and UTF-8, and URL coding, for C callers in any library.
//
// Every function hands its result out through its first parameter as a malloc
// buffer, zero-terminated, that the caller releases with free(); whenever the
// pointer comes back non-null it must be freed, whatever the result. A null or
// empty input (or a null first parameter) gives 0 and no buffer, except that
// lo_Utf82W of an empty text gives a buffer holding an empty wide string and 1.
// Invalid UTF-8 sequences and wide values that are no Unicode scalar decode and
// encode as U+FFFD. The URL functions take a length; 0 or less means the text's
// own length, and they never read past the text's terminating zero.
//
// All functions are thread-safe.
#include <wchar.h>

#include "comm/CommExport.h"

extern "C" {

// Results: units written, counting the terminating zero.
TVR_COMM_API int lo_C2W(wchar_t** out, const char* text);
TVR_COMM_API int lo_W2C(char** out, const wchar_t* text);
TVR_COMM_API int lo_W2Utf8(char** out, const wchar_t* text);
TVR_COMM_API int lo_Utf82W(wchar_t** out, const char* text);
TVR_COMM_API int lo_C2Utf8(char** out, const char* text);
TVR_COMM_API int lo_Utf82C(char** out, const char* text);

// Decodes "%XX" escapes; every other byte, "+" included, is copied. Result: bytes
// written, not counting the terminating zero (the output may hold zero bytes
// from "%00"); -1, with no buffer, when an escape is cut by the length. A "%"
// that is not followed by two hexadecimal digits is copied as it stands.
TVR_COMM_API int lo_UrlDecodeA(char** out, const char* text, int length);
// lo_UrlDecodeA, then lo_C2W of its text: the result of lo_C2W, or that of
// lo_UrlDecodeA when it is 0 or -1.
TVR_COMM_API int lo_UrlDecode(wchar_t** out, const char* text, int length);
// Keeps ASCII letters, digits and - _ . ! ~ * ' ( ); a space becomes %20 and
// every other byte %XX (upper-case hexadecimal). Result: characters written, not counting the terminating zero.
TVR_COMM_API int lo_UrlEncodeA(char** out, const char* text, int length);
// lo_UrlEncodeA, then lo_C2W: the result of lo_C2W, 0 when nothing was encoded.
TVR_COMM_API int lo_UrlEncode(wchar_t** out, const char* text, int length);
// As lo_UrlEncode, but only letters and digits are kept: the nine marks are
// encoded as well.
TVR_COMM_API int lo_UrlEncodeEx(wchar_t** out, const char* text, int length);

}  // extern "C"
