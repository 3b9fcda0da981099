/*
 * Parses JSON with jsoncpp after one pass over the text that bounds its size, nesting depth and
 * number of values, so a text cannot overflow the stack of the recursive reader or make it
 * allocate without end. Parse runs the pre-scan first, then the reader in strict or lenient mode,
 * and reduces any error to one line.
 */
#include "util/JsonGuard.h"

#include <json/reader.h>

#include <exception>
#include <memory>

namespace Util {

bool JsonGuard::WithinLimits(std::string_view text, const JsonLimits& limits, std::string& error) {
    if (text.size() > limits.maxBytes) {
        error = "text of " + std::to_string(text.size()) + " bytes is over the limit of " +
                std::to_string(limits.maxBytes);
        return false;
    }
    // Every value of a JSON text starts with '{' or '[' or follows a ',' (an
    // element or member) or is the root: their count bounds the number of values.
    size_t values = 1;
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash skips the character after it, so an escaped quote does not end the string
        // and brackets inside strings are never counted.
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            ++values;
            if (++depth > limits.maxDepth) {
                error = "more than " + std::to_string(limits.maxDepth) + " levels of nesting";
                return false;
            }
            break;
        case '}':
        case ']':
            // A surplus closer never drives depth negative; malformed nesting is left to the
            // reader.
            if (depth > 0)
                --depth;
            break;
        case ',':
            ++values;
            break;
        default:
            // Other characters skip the value-count check, which runs only after a counted
            // character.
            continue;
        }
        if (values > limits.maxValues) {
            error = "more than " + std::to_string(limits.maxValues) + " values";
            return false;
        }
    }
    return true;
}

bool JsonGuard::Parse(std::string_view text, Json::Value& out, std::string& error, Mode mode,
                      const JsonLimits& limits) {
    // out and error are cleared first, so a text refused by the pre-scan leaves neither a stale
    // value nor a stale message.
    out = Json::Value();
    error.clear();
    if (!WithinLimits(text, limits, error))
        return false;

    Json::CharReaderBuilder builder;
    // Lenient accepts comments and text after the root; Strict refuses both.
    if (mode == Mode::Lenient) {
        builder["collectComments"] = true;
        builder["allowComments"] = true;
        builder["strictRoot"] = false;
        builder["failIfExtra"] = false;
    } else {
        builder["collectComments"] = false;
        builder["allowComments"] = false;
        builder["failIfExtra"] = true;
    }
    builder["allowDroppedNullPlaceholders"] = false;
    builder["allowNumericKeys"] = false;
    builder["allowSingleQuotes"] = false;
    builder["rejectDupKeys"] = false;
    builder["allowSpecialFloats"] = false;
    // The pre-scan already holds the depth; this is the reader's own backstop.
    builder["stackLimit"] = limits.maxDepth + 1;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    bool ok = false;
    try {
        // The reader may throw instead of returning false; both outcomes give an empty out and a
        // message.
        ok = reader->parse(text.data(), text.data() + text.size(), &out, &error);
    } catch (const std::exception& e) {
        out = Json::Value();
        error = e.what();
        return false;
    }
    if (!ok) {
        // Strict drops the partly parsed value; Lenient keeps what the reader built before it
        // failed.
        if (mode == Mode::Strict)
            out = Json::Value();
        // The reader lists its errors over several lines; the log wants one.
        for (char& c : error)
            if (c == '\n')
                c = ' ';
        // Replacing newlines can leave trailing spaces; they are cut, and an empty message gets a
        // generic one.
        while (!error.empty() && error.back() == ' ')
            error.pop_back();
        if (error.empty())
            error = "not valid JSON";
    }
    return ok;
}

}  // namespace Util
