#pragma once
// Marks what libTvrComm.so exports; the library is built with hidden visibility.
#define TVR_COMM_API __attribute__((visibility("default")))
