#pragma once
// Reading a "client://" address: which command host it calls.
#include <string>

namespace TvrChromeWnd {

// The command host of a fully encoded "client://" address: the text after the
// first "client://" up to the next "/". Empty when the address has no such
// host (nothing after "://", or no "/" after the host).
std::string CommandHostOf(const std::string& address);

// The address as it may be logged: scheme and command host only, never what
// the page added (arguments may carry personal data).
std::string LoggableCommand(const std::string& address);

}  // namespace TvrChromeWnd
