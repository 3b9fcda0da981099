#pragma once
// The per-user folder that holds the client's lock files and its instance socket:
// $XDG_RUNTIME_DIR/tolvaren/ (or /tmp/tolvaren-<uid>/). Other users must not be
// able to plant files there, so it is checked before use.
#include <string>

namespace Platform {

class PrivateFolder {
public:
    // The folder (UTF-8, with a trailing '/'), created with mode 0700 when
    // missing. Empty when it exists but is not a real folder owned by this user,
    // or cannot be made private. Safe on any thread.
    static std::string Get();
    // A file name made of text: characters outside [A-Za-z0-9._-] become '_', and
    // a leading '.' too, so the result is always one component inside the folder.
    static std::string SafeName(const std::string& text);
};

}  // namespace Platform
