#include "PushedMessage.h"

#include <cwchar>

namespace {

// A leading decimal integer, 0 when there is none (as _wtoi reads it).
int LeadingInt(const std::wstring& text) {
    return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
}

// Splits off the part before the next "##"; false when there is none.
bool Take(std::wstring& rest, std::wstring& part) {
    const size_t at = rest.find(L"##");
    if (at == std::wstring::npos) return false;
    part = rest.substr(0, at);
    rest.erase(0, at + 2);
    return true;
}

}  // namespace

std::optional<PushedMessage> ParsePushedMessage(const std::wstring& body) {
    std::wstring rest = body;
    std::wstring type;
    PushedMessage m;
    if (!Take(rest, type) || !Take(rest, m.title) || !Take(rest, m.content)) return std::nullopt;
    m.type = LeadingInt(type);
    std::wstring flag;
    if (Take(rest, flag) && LeadingInt(flag) == 0) m.link = rest;
    return m;
}
