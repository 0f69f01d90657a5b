// Compact writing and strict reading of the JSON documents that the store
// keeps (the settings record and drafts). Both documents are one flat object
// whose members follow the record's declaration order.
//
// Writing: no white space outside strings; in strings only the quotation
// mark, the backslash and control characters below U+0020 are escaped
// (\b \f \n \r \t by letter, the rest as \u00xx in lower case), everything
// else stands as UTF-8. A 32-bit float is written in the shortest form that
// reads back to the same value, always with a fraction part or exponent.
//
// Reading: exactly one JSON value with only white space around it; it must be
// an object; a key repeated in any object of the document makes it
// unreadable; values are read strictly by type (integers range-checked, no
// fraction where an integer belongs, null is never a value).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace corvid {

// Builds one compact JSON object; members stand in the order they are added.
class JsonObjectWriter {
public:
    void add(std::string_view key, bool value);
    void add(std::string_view key, int64_t value);
    void add(std::string_view key, uint32_t value);
    void add(std::string_view key, uint8_t value);
    // A value that is not finite has no JSON form and is written as null;
    // callers that must read their document back replace it first.
    void add(std::string_view key, float value);
    void add(std::string_view key, const std::string &value);
    void add(std::string_view key, const std::vector<std::string> &value);
    void add(std::string_view key, const std::vector<int64_t> &value);
    // No silent conversions (a string literal would otherwise become a bool).
    template <class T>
    void add(std::string_view key, const T &value) = delete;

    // The finished document.
    std::string finish() &&;

private:
    void key(std::string_view key);
    std::string out_ = "{";
};

// Appends `text` as a JSON string (invalid UTF-8 becomes U+FFFD, so that the
// document stays readable).
void append_json_string(std::string &out, std::string_view text);
// Appends a finite float in its shortest round-trip form with a fraction part
// or exponent (250 -> "250.0").
void append_json_f32(std::string &out, float value);

// Reads `text` as one JSON object and hands each member to `member`, which
// returns false when the member's value is unacceptable. Any violation gives
// an error; `member` may have been called for some members before it.
Result<void> read_json_object(
    std::string_view text,
    const std::function<bool(const std::string &key, const nlohmann::json &value)> &member);

// Strict readers of one member value: false (and `out` unchanged) when the
// value has another type or is out of the target's range.
bool read_json_value(const nlohmann::json &value, bool &out);
bool read_json_value(const nlohmann::json &value, int64_t &out);
bool read_json_value(const nlohmann::json &value, uint32_t &out);
bool read_json_value(const nlohmann::json &value, uint8_t &out);
// Any JSON number, narrowed to 32 bits.
bool read_json_value(const nlohmann::json &value, float &out);
bool read_json_value(const nlohmann::json &value, std::string &out);
bool read_json_value(const nlohmann::json &value, std::vector<std::string> &out);
bool read_json_value(const nlohmann::json &value, std::vector<int64_t> &out);

}  // namespace corvid
