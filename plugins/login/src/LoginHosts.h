#pragma once
// The addresses the login plug-in composes from the deployment settings: the
// account host (captcha pictures, the forgotten-password page), the
// registration host (registration and activation pages), the player-zone host
// and the portal's mail domain shown after the account name.
//
// A host setting is "host[:port]" or "scheme://host[:port]"; without a scheme
// the composed one is used. A missing setting falls back to the development
// platform on this machine, so an unconfigured client sends nothing away.
//
// Thread safety: any thread (the settings lock themselves).
#include <string>

namespace TvrLoginWnd {

// "scheme://host[:port]" of AccountHost; always HTTPS (an "http://" setting is
// raised, never the other way round).
std::string AccountBase();
// RegistrationHost with the scheme of its setting (HTTP when it names none).
std::string RegistrationBase();
// PlayerZoneHost, HTTP when it names no scheme.
std::string PlayerZoneBase();
// PortalDomain: the mail domain after "@".
std::wstring PortalDomain();

// Every byte other than an ASCII letter, digit, '-', '_', '.' or '~' becomes
// "%" and two upper-case hexadecimal digits.
std::string PercentEncode(const std::string& bytes);

// The activation page for the account the user typed: the registration host's
// "/user/activation/check.do?user_name=<name>&user_pass=<password>&flag=1",
// both percent-encoded from the system code page, cut to 1023 characters.
// Empty unless the registration host is HTTPS: the address carries the
// password, which never travels in the clear.
std::string ActivationAddress(const std::wstring& userName, const std::wstring& password);

inline constexpr size_t kMaxAddress = 1023;

}  // namespace TvrLoginWnd
