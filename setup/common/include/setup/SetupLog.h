#pragma once
// The set-up programs' statistics record, sent to the platform's push service
// ("/api/push.do" on the RegistrationHost setting).
//
// Thread contract: synchronous on the caller's thread; no shared state.
#include <string>

namespace setup {

// The record's body for a package name: "json=" followed by
// {"cmd":"setup_log","data":{"package_name":...}} as valid JSON (the name escaped).
std::string SetupLogBody(const std::string& packageName);

// Posts body and returns the reply (empty when the request failed). Bounded: a
// connect time-out, a total time-out and a reply cap; TLS is verified (with the
// CaFile setting's extra authorities) and a redirect never leaves HTTPS.
std::string PostSetupLog(const std::string& body);

}  // namespace setup
