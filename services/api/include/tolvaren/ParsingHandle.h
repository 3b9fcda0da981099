#pragma once
// The holder of one parsed JSON value, shared by a reply object and its copies.
// A handle either owns its value (made by parse) or refers to a member or an
// element inside another handle's value; such a handle keeps that other handle
// alive, so a sub-object stays valid as long as anybody holds it.
//
// Thread safety: none; a reply and its sub-objects are used by one thread at a time.
#include <json/value.h>

#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>

namespace tolvaren {

class ParsingHandle {
public:
    // No value until parse or the first access.
    ParsingHandle();
    // Refers to value, which lives inside owner's value.
    ParsingHandle(const boost::shared_ptr<ParsingHandle>& owner, Json::Value* value);
    virtual ~ParsingHandle();
    ParsingHandle(const ParsingHandle&) = delete;
    ParsingHandle& operator=(const ParsingHandle&) = delete;

    // Parses text (null counts as empty) leniently: any value at the root,
    // comments allowed, within the limits of Util::JsonGuard (64 levels of
    // nesting, 250,000 values); a text over them gives no value. An empty text
    // leaves no value. A text that goes wrong after its start keeps what was read
    // before the error; errorText gives the reader's errors with line and column.
    void parse(const char* text);

    bool hasValue() const { return m_value != nullptr; }
    // The value; a null value owned by the handle is made on first access when
    // there is none.
    Json::Value& value();
    const std::string& errorText() const { return m_errorText; }
    const std::string& originText() const { return m_originText; }
    bool ownsValue() const { return m_ownsValue; }

private:
    Json::Value* m_value = nullptr;
    std::string m_errorText;
    std::string m_originText;
    bool m_ownsValue = false;
    std::unique_ptr<Json::Value> m_ownedValue;      // set when m_ownsValue
    boost::shared_ptr<ParsingHandle> m_owner;       // the handle whose value m_value lives in
};

}  // namespace tolvaren
