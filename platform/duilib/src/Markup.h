#pragma once
// A layout file as a tree of elements with their attributes in document order.
// Internal to the kit.
#include <memory>
#include <utility>
#include <vector>

#include "duilib/UIString.h"

namespace DuiLib {

struct MarkupNode {
    CDuiString name;
    std::vector<std::pair<CDuiString, CDuiString>> attributes;
    std::vector<std::unique_ptr<MarkupNode>> children;
    long long line = 0;

    // The value of an attribute, or null.
    LPCTSTR Attribute(LPCTSTR key) const;
};

// Parses a whole XML document. On failure returns null and fills error with the
// reason and its line and column.
std::unique_ptr<MarkupNode> ParseMarkup(const char* data, size_t size, CDuiString& error);

}  // namespace DuiLib
