#include "util/XmlGuard.h"

#include "util/WholeFile.h"

#include <tinyxml.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iconv.h>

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

// The encoding a leading XML declaration names, or empty without one.
std::string DeclaredEncoding(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        return std::string();  // a UTF-8 byte-order mark decides
    if (text.substr(0, 5) != "<?xml")
        return std::string();
    const std::string_view decl = text.substr(0, text.find("?>"));
    const size_t at = decl.find("encoding");
    if (at == std::string_view::npos)
        return std::string();
    size_t i = at + 8;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\n' || decl[i] == '\r'))
        ++i;
    if (i >= decl.size() || decl[i] != '=')
        return std::string();
    ++i;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\n' || decl[i] == '\r'))
        ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\''))
        return std::string();
    const size_t end = decl.find(decl[i], i + 1);
    return end == std::string_view::npos ? std::string() : std::string(decl.substr(i + 1, end - i - 1));
}

bool IsUtf8Name(std::string name) {
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name.empty() || name == "utf-8" || name == "utf8";
}

// Converts text from the named encoding to UTF-8; false when the encoding is
// unknown or the text is not valid in it.
bool ToUtf8(std::string_view text, const std::string& encoding, std::string& out) {
    const iconv_t cd = ::iconv_open("UTF-8", encoding.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.assign(text.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    size_t used = 0;
    bool ok = true;
    while (inLeft > 0) {
        char* dst = out.data() + used;
        size_t dstLeft = out.size() - used;
        const size_t rc = ::iconv(cd, &in, &inLeft, &dst, &dstLeft);
        used = out.size() - dstLeft;
        if (rc != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false;  // EILSEQ, EINVAL: not text of that encoding
        break;
    }
    ::iconv_close(cd);
    out.resize(ok ? used : 0);
    return ok;
}

// After a conversion the document is UTF-8 and says so: a save writes it whole
// in UTF-8, never UTF-8 beside a declaration of another encoding.
void DeclareUtf8(TiXmlDocument& doc) {
    TiXmlNode* first = doc.FirstChild();
    TiXmlDeclaration* decl = first ? first->ToDeclaration() : nullptr;
    if (!decl)
        return;
    const TiXmlDeclaration utf8(decl->Version(), "UTF-8", decl->Standalone());
    doc.ReplaceChild(decl, utf8);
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
    // A file declared in another encoding (older stores were written in the
    // system's legacy code page) is read as that encoding and held as UTF-8.
    const std::string encoding = DeclaredEncoding(text);
    std::string converted;
    const bool convert = !IsUtf8Name(encoding);
    if (convert && !ToUtf8(text, encoding, converted)) {
        error = "text that is not " + encoding + " or an unknown encoding";
        return Result::Malformed;
    }
    const std::string normalised = NormaliseLineEnds(convert ? std::string_view(converted) : text);
    doc.Parse(normalised.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error()) {
        error = std::string(doc.ErrorDesc()) + " (line " + std::to_string(doc.ErrorRow()) + ", column " +
                std::to_string(doc.ErrorCol()) + ")";
        doc.Clear();
        doc.ClearError();
        return Result::Malformed;
    }
    if (convert)
        DeclareUtf8(doc);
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
