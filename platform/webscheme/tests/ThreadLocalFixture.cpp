// A library with dynamic thread-local data: a thread that touches it gets a
// block of kThreadLocalBytes from malloc, made by the C library's
// __tls_get_addr.
#include "ThreadLocalFixture.h"

namespace {
__thread char g_data[kThreadLocalBytes];
}  // namespace

extern "C" __attribute__((visibility("default"))) void* FixtureTouchThreadLocal() {
    g_data[0] = 1;
    return g_data;
}
