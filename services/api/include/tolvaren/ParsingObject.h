#pragma once
// A reply of the platform's web services: the reply text parsed as JSON, read
// through getters that never throw. A missing member, a member of another kind,
// an index past the end, a null key or a call on the wrong kind of value gives the
// empty result ("", 0, 0.0, false, an empty pointer).
//
// Numbers: the 64-bit value of a numeric value is the integer itself, 1 or 0 for a
// boolean, and a real truncated toward zero. Integers above the signed 64-bit
// range read as INT64_MAX (their text, asAString, stays exact); reals beyond it
// read as INT64_MAX or INT64_MIN.
//
// Copies share the parsed value. Sub-objects (getSubObjectBy..., enumAllSub)
// share their parent's value and keep it alive.
//
// Index access on an object (getSubObjectByIndex, getKeyName(i)) walks from the
// first member each time: to go through all members, use enumAllSub or json().
//
// Thread safety: none; one thread at a time (the service's reply thread during a
// delegate call).
#include "tolvaren/ParsingHandle.h"

#include <json/value.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace tolvaren {

class ParsingObject {
public:
    typedef void (*EnumSubCallback)(boost::shared_ptr<ParsingObject> sub, void* context);

    // Parses text (null counts as empty).
    explicit ParsingObject(const char* text);
    // Shares handle.
    explicit ParsingObject(const boost::shared_ptr<ParsingHandle>& handle);
    ParsingObject(const ParsingObject& other);
    ParsingObject& operator=(const ParsingObject& other);
    virtual ~ParsingObject();

    // True when the text parsed to a value that is not null.
    bool isUseable() const;
    // The reader's errors of the parse ("" when none).
    const char* getErrorMessage() const;
    // The text that was parsed ("" for a sub-object).
    const char* getOriginString() const;

    // The first member's name of an object; "" otherwise.
    std::string getKeyName() const;
    // Member number i (from 0, ascending name order; i <= 0: the first) of an
    // object with more than i members; "" otherwise.
    std::string getKeyName(int i) const;

    // A string's text; a number's 64-bit value in decimal; "1"/"0" for a boolean;
    // "" for null, arrays and objects.
    std::string asAString() const;
    // A number's 64-bit value; 1 for a non-empty string, array or object, else 0.
    int64_t asANumberic() const;
    // A boolean's value; true for a non-zero number or a non-empty string, array or object.
    bool asABool() const;
    // Elements of an array or members of an object; 0 otherwise.
    unsigned int getSubCounts() const;

    // Members of an object. A string member read as a number gives the decimal
    // integer at its start (blanks skipped), 0 when there is none.
    int64_t getSubNumbericByKey(const char* key) const;
    std::string getSubStringByKey(const char* key) const;
    // Empty when the member is missing or null.
    boost::shared_ptr<ParsingObject> getSubObjectByKey(const char* key) const;
    // Only a real member gives its value; integers give 0.0.
    double getSubDoubleByKey(const char* key) const;
    // Only a boolean member gives its value.
    bool getSubBooleanByKey(const char* key) const;

    // Elements of an array (strings are not converted to numbers here).
    int64_t getSubNumbericByIndex(int i) const;
    std::string getSubStringByIndex(int i) const;
    // Element i of an array, or member number i of an object (ascending name
    // order); empty when missing or null.
    boost::shared_ptr<ParsingObject> getSubObjectByIndex(int i) const;
    double getSubDoubleByIndex(int i) const;
    bool getSubBooleanByIndex(int i) const;

    // Calls callback for every element (index order) or member (ascending name
    // order), null ones included.
    void enumAllSub(EnumSubCallback callback, void* context) const;

    // The parsed value itself (a null value when there is none).
    const Json::Value& json() const;

private:
    const Json::Value* valueOrNull() const;
    boost::shared_ptr<ParsingObject> subObject(Json::Value* value) const;

    boost::shared_ptr<ParsingHandle> mParsingHandle;
};

}  // namespace tolvaren
