#pragma once
// The body of a message the platform pushes through chat: fields separated by
// "##": type (1 news, 2 recommendation, 3 activity, else a system notice),
// title, content, link flag (0: a link follows) and the link (the rest).
#include <optional>
#include <string>

struct PushedMessage {
    int type = 0;
    std::wstring title;
    std::wstring content;
    std::wstring link;  // empty when there is none
};

// Empty for a body with fewer than three "##" separators.
std::optional<PushedMessage> ParsePushedMessage(const std::wstring& body);
