#pragma once
// The saved password and login token are kept encrypted with the deployment's
// password key (setting "PasswordKey", 16 characters, the same for every
// install so that a saved login stays readable). Neither the key nor a secret
// is ever logged.
// Any thread; the key is read through Util::Settings.
#include <string>

namespace TvrSettingWnd {

// The stored text of a UTF-8 secret; empty for an empty secret, and when there
// is no usable key (then nothing is stored rather than the clear text).
std::string EncryptSecret(const std::string& plainUtf8);
// The UTF-8 secret of a stored text; empty when it is empty or does not decrypt.
std::string DecryptSecret(const std::string& stored);

}  // namespace TvrSettingWnd
