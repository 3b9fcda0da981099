#pragma once
// Whether a version-check reply may be acted on. A reply names the package to
// download and its MD5: whoever can change the reply can make the updater
// install anything. Only a reply that came over HTTPS (a verified peer, no
// redirect down to HTTP) is trusted; one over HTTP offers nothing. Shared by the
// host's start-up check and the main window's manual check.
//
// Thread safety: pure functions.
#include <string>

class UpdateSource {
public:
    // True when address (the version-check address the reply came from) uses
    // HTTPS. The transfer itself must refuse redirects from HTTPS to HTTP.
    static bool IsTrusted(const std::string& address);
};
