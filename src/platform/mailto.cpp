// The mailto URL reader and its percent-decoding.
#include "platform/mailto.h"

#include "base/number.h"
#include "base/utf8.h"

namespace corvid {
namespace {

// A one-line field shows only its first line: a decoded line break would hide
// what follows it (a "Bcc:" smuggled into the subject, a second address).
// Every control character of a one-line field becomes a blank.
void blank_controls(std::string &field) {
    for (char &c : field)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else if (c == '+') {
            bytes += ' ';
        } else {
            bytes += c;
        }
    }
    return sanitize_utf8(bytes);
}

MailtoRequest parse_mailto(std::string_view url) {
    while (url.size() >= 7 && iequals_ascii(url.substr(0, 7), "mailto:")) url.remove_prefix(7);
    MailtoRequest r;
    const size_t q = url.find('?');
    r.to = percent_decode(url.substr(0, q));
    if (q == std::string_view::npos) {
        blank_controls(r.to);
        return r;
    }
    std::string_view query = url.substr(q + 1);
    for (;;) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const size_t eq = pair.find('=');
        const std::string key = ascii_lower(pair.substr(0, eq));
        const std::string value = eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
        if (key == "to") {
            r.to = r.to.empty() ? value : r.to + ", " + value;
        } else if (key == "cc") {
            r.cc = value;
        } else if (key == "bcc") {
            r.bcc = value;
        } else if (key == "subject") {
            r.subject = value;
        } else if (key == "body") {
            r.body = value;
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    for (std::string *field : {&r.to, &r.cc, &r.bcc, &r.subject}) blank_controls(*field);
    // The body keeps its lines, each ended by a line feed as the compose
    // window's text has them: links write CR LF ("%0D%0A"), and a carriage
    // return left in would be stored in the draft and drawn as a character.
    // A NUL would cut the text short wherever it is read as a C string.
    std::string body;
    body.reserve(r.body.size());
    for (size_t i = 0; i < r.body.size(); ++i) {
        const char c = r.body[i];
        if (c == '\r') {
            body.push_back('\n');
            if (i + 1 < r.body.size() && r.body[i + 1] == '\n') ++i;
        } else if (c != '\0') {
            body.push_back(c);
        }
    }
    r.body = std::move(body);
    return r;
}

}  // namespace corvid
