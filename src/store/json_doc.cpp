// Compact JSON writer and strict JSON object reader for stored documents.
// Parsing itself is nlohmann::json's (iterative, so deep nesting cannot
// exhaust the stack); this file adds what it does not check: repeated keys,
// a byte-order mark or NUL byte it would otherwise tolerate, and exact types.
#include "store/json_doc.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/utf8.h"

namespace corvid {

// ---- writing ----

void JsonObjectWriter::key(std::string_view key) {
    if (out_.size() > 1) out_ += ',';
    append_json_string(out_, key);
    out_ += ':';
}

void JsonObjectWriter::add(std::string_view k, bool value) {
    key(k);
    out_ += value ? "true" : "false";
}

void JsonObjectWriter::add(std::string_view k, int64_t value) {
    key(k);
    out_ += fmt::format("{}", value);
}

void JsonObjectWriter::add(std::string_view k, uint32_t value) {
    key(k);
    out_ += fmt::format("{}", value);
}

void JsonObjectWriter::add(std::string_view k, uint8_t value) {
    key(k);
    out_ += fmt::format("{}", static_cast<unsigned>(value));
}

void JsonObjectWriter::add(std::string_view k, float value) {
    key(k);
    if (std::isfinite(value))
        append_json_f32(out_, value);
    else
        out_ += "null";
}

void JsonObjectWriter::add(std::string_view k, const std::string &value) {
    key(k);
    append_json_string(out_, value);
}

void JsonObjectWriter::add(std::string_view k, const std::vector<std::string> &value) {
    key(k);
    out_ += '[';
    for (size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out_ += ',';
        append_json_string(out_, value[i]);
    }
    out_ += ']';
}

void JsonObjectWriter::add(std::string_view k, const std::vector<int64_t> &value) {
    key(k);
    out_ += '[';
    for (size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out_ += ',';
        out_ += fmt::format("{}", value[i]);
    }
    out_ += ']';
}

std::string JsonObjectWriter::finish() && {
    out_ += '}';
    return std::move(out_);
}

void append_json_string(std::string &out, std::string_view text) {
    std::string clean;
    if (!is_valid_utf8(text)) {
        clean = sanitize_utf8(text);
        text = clean;
    }
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
            else
                out += c;
        }
    }
    out += '"';
}

void append_json_f32(std::string &out, float value) {
    // fmt gives the shortest form that reads back to the same float; it only
    // lacks the fraction part for whole numbers below its exponent threshold.
    // Its exponent carries a sign and leading zeros ("1e+20", "1e-05") that
    // the shortest form drops ("1e20", "1e-5").
    const std::string digits = fmt::format("{}", value);
    const size_t e = digits.find('e');
    if (e == std::string::npos) {
        out += digits;
        if (digits.find('.') == std::string::npos) out += ".0";
        return;
    }
    out.append(digits, 0, e + 1);
    size_t i = e + 1;
    if (digits[i] == '+') {
        ++i;
    } else if (digits[i] == '-') {
        out += '-';
        ++i;
    }
    while (i + 1 < digits.size() && digits[i] == '0') ++i;
    out.append(digits, i);
}

// ---- reading ----

Result<void> read_json_object(
    std::string_view text,
    const std::function<bool(const std::string &key, const nlohmann::json &value)> &member) {
    const auto unreadable = [] {
        return fail(ErrorKind::invalid_input, tr("Документът не е валиден JSON.", "The document is not valid JSON."));
    };
    // The parser would skip a leading byte-order mark and stop at a NUL byte
    // as if the text ended there; neither belongs in a stored document.
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) return unreadable();

    // One set of seen keys per object that is open at the parser's position.
    std::vector<std::set<std::string>> open_objects;
    bool repeated = false;
    const nlohmann::json::parser_callback_t watch_keys = [&](int, nlohmann::json::parse_event_t event,
                                                             nlohmann::json &parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) {
            open_objects.emplace_back();
        } else if (event == Event::object_end) {
            if (!open_objects.empty()) open_objects.pop_back();
        } else if (event == Event::key && !open_objects.empty() && parsed.is_string()) {
            if (!open_objects.back().insert(parsed.get_ref<const std::string &>()).second) repeated = true;
        }
        return true;
    };

    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text.begin(), text.end(), watch_keys, /*allow_exceptions=*/false,
                                    /*ignore_comments=*/false);
    } catch (const std::exception &) {
        return unreadable();
    }
    if (doc.is_discarded()) return unreadable();
    if (repeated)
        return fail(ErrorKind::invalid_input, tr("Документът съдържа повторен ключ.", "The document repeats a key."));
    if (!doc.is_object())
        return fail(ErrorKind::invalid_input, tr("Документът не е JSON обект.", "The document is not a JSON object."));
    for (const auto &[key, value] : doc.items()) {
        if (!member(key, value))
            return fail(ErrorKind::invalid_input, tr(fmt::format("Неочаквана стойност на „{}“.", key),
                           fmt::format("Unexpected value of \"{}\".", key)));
    }
    return ok();
}

namespace {

// An integer member value within [lo, hi]; fractions and exponents never count
// as integers, whatever their value.
bool read_integer(const nlohmann::json &value, int64_t lo, int64_t hi, int64_t &out) {
    if (value.is_number_unsigned()) {
        const uint64_t u = value.get<uint64_t>();
        if (hi < 0 || u > static_cast<uint64_t>(hi)) return false;
        const auto v = static_cast<int64_t>(u);
        if (v < lo) return false;
        out = v;
        return true;
    }
    if (value.is_number_integer()) {
        const int64_t v = value.get<int64_t>();
        if (v < lo || v > hi) return false;
        out = v;
        return true;
    }
    return false;
}

}  // namespace

bool read_json_value(const nlohmann::json &value, bool &out) {
    if (!value.is_boolean()) return false;
    out = value.get<bool>();
    return true;
}

bool read_json_value(const nlohmann::json &value, int64_t &out) {
    return read_integer(value, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), out);
}

bool read_json_value(const nlohmann::json &value, uint32_t &out) {
    int64_t v = 0;
    if (!read_integer(value, 0, std::numeric_limits<uint32_t>::max(), v)) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool read_json_value(const nlohmann::json &value, uint8_t &out) {
    int64_t v = 0;
    if (!read_integer(value, 0, std::numeric_limits<uint8_t>::max(), v)) return false;
    out = static_cast<uint8_t>(v);
    return true;
}

bool read_json_value(const nlohmann::json &value, float &out) {
    if (!value.is_number()) return false;
    // The parser rejects numbers beyond the double range; beyond the float
    // range the value narrows to an infinity, as IEEE conversion does.
    out = static_cast<float>(value.get<double>());
    return true;
}

bool read_json_value(const nlohmann::json &value, std::string &out) {
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}

bool read_json_value(const nlohmann::json &value, std::vector<std::string> &out) {
    if (!value.is_array()) return false;
    std::vector<std::string> items;
    items.reserve(value.size());
    for (const auto &item : value) {
        if (!item.is_string()) return false;
        items.push_back(item.get<std::string>());
    }
    out = std::move(items);
    return true;
}

bool read_json_value(const nlohmann::json &value, std::vector<int64_t> &out) {
    if (!value.is_array()) return false;
    std::vector<int64_t> items;
    items.reserve(value.size());
    for (const auto &item : value) {
        int64_t v = 0;
        if (!read_json_value(item, v)) return false;
        items.push_back(v);
    }
    out = std::move(items);
    return true;
}

}  // namespace corvid
