#include "util/XmlGuard.h"

#include "util/WholeFile.h"

#include <tinyxml.h>

#include <cstring>

namespace Util {
namespace {

std::string NormaliseLineEnds(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r') {
            out += '\n';
            if (i + 1 < in.size() && in[i + 1] == '\n')
                ++i;
        } else {
            out += in[i];
        }
    }
    return out;
}

// Skips from pos (just after an opening marker) past the closing marker; the
// end of the text when there is none.
size_t SkipPast(std::string_view text, size_t pos, std::string_view marker) {
    const size_t at = text.find(marker, pos);
    return at == std::string_view::npos ? text.size() : at + marker.size();
}

}  // namespace

bool XmlGuard::WithinLimits(std::string_view text, const XmlLimits& limits, std::string& error) {
    if (text.size() > limits.maxBytes) {
        error = "file of " + std::to_string(text.size()) + " bytes is over the limit of " +
                std::to_string(limits.maxBytes);
        return false;
    }
    // Counts element nesting the way a parser would: comments, CDATA sections,
    // declarations and processing instructions hold no elements, and a '>' inside
    // a quoted attribute value ends nothing. Malformed text is TinyXML's to report;
    // this pass only has to see every level TinyXML would descend.
    int depth = 0;
    size_t i = 0;
    while (i < text.size()) {
        const size_t lt = text.find('<', i);
        if (lt == std::string_view::npos)
            break;
        const std::string_view rest = text.substr(lt);
        if (rest.substr(0, 4) == "<!--") {
            i = SkipPast(text, lt + 4, "-->");
        } else if (rest.substr(0, 9) == "<![CDATA[") {
            i = SkipPast(text, lt + 9, "]]>");
        } else if (rest.substr(0, 2) == "<?") {
            i = SkipPast(text, lt + 2, "?>");
        } else if (rest.substr(0, 2) == "<!") {
            i = SkipPast(text, lt + 2, ">");
        } else if (rest.substr(0, 2) == "</") {
            if (depth > 0)
                --depth;
            i = SkipPast(text, lt + 2, ">");
        } else {
            // An opening tag: find its end outside quoted values.
            size_t j = lt + 1;
            char quote = 0;
            bool selfClosing = false;
            for (; j < text.size(); ++j) {
                const char c = text[j];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    selfClosing = text[j - 1] == '/';
                    break;
                }
            }
            if (!selfClosing && ++depth > limits.maxDepth) {
                error = "elements nested more than " + std::to_string(limits.maxDepth) + " levels deep";
                return false;
            }
            i = j + 1;
        }
    }
    return true;
}

XmlGuard::Result XmlGuard::Parse(std::string_view text, TiXmlDocument& doc, std::string& error,
                                 const XmlLimits& limits) {
    doc.Clear();
    doc.ClearError();
    error.clear();
    if (!WithinLimits(text, limits, error))
        return Result::Refused;
    const std::string normalised = NormaliseLineEnds(text);
    doc.Parse(normalised.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error()) {
        error = std::string(doc.ErrorDesc()) + " (line " + std::to_string(doc.ErrorRow()) + ", column " +
                std::to_string(doc.ErrorCol()) + ")";
        doc.Clear();
        doc.ClearError();
        return Result::Malformed;
    }
    return Result::Loaded;
}

XmlGuard::Result XmlGuard::Load(const std::string& path, TiXmlDocument& doc, std::string& error,
                                const XmlLimits& limits) {
    doc.Clear();
    doc.ClearError();
    error.clear();
    std::string text;
    int why = 0;
    switch (WholeFile::Read(path, limits.maxBytes, &text, &why)) {
    case WholeFile::ReadResult::Read: break;
    case WholeFile::ReadResult::CannotOpen:
        error = "cannot open " + path + ": " + std::strerror(why);
        return Result::Missing;
    case WholeFile::ReadResult::NotAFile:
        error = path + " is not a file";
        return Result::Missing;
    case WholeFile::ReadResult::ReadFailed:
        error = "cannot read " + path + ": " + std::strerror(why);
        return Result::Missing;
    case WholeFile::ReadResult::TooLarge:
        error = path + " is over the limit of " + std::to_string(limits.maxBytes) + " bytes";
        return Result::Refused;
    }
    return Parse(text, doc, error, limits);
}

}  // namespace Util
