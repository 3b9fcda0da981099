#pragma once
// libcurl's global set-up, shared by every engine of the process: each driver
// acquires it when it is made and releases it when it goes. Both run under one
// process-wide mutex, since curl_global_init and curl_global_cleanup are not
// thread-safe.
namespace httpengine {

class CurlGlobal {
public:
    static void acquire();
    static void release();
};

}  // namespace httpengine
