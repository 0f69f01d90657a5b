// libFuzzer target: mailto URLs. Any URL reads into fields of UTF-8 text
// without a fault; and any text sent percent-encoded in the address part or
// a query value reads back as that text (control characters blanked in the
// one-line fields; in the body NUL bytes dropped and CR LF or a lone CR read
// as one line feed).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "fuzz_checks.h"
#include "platform/mailto.h"

using namespace corvid;

namespace {

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view url(reinterpret_cast<const char *>(data), size);
    const MailtoRequest r = parse_mailto(url);
    for (const std::string *field : {&r.to, &r.cc, &r.bcc, &r.subject, &r.body})
        fuzz::check_utf8(*field, "a mailto field that is not UTF-8");
    fuzz::check_utf8(percent_decode(url), "percent-decoded text that is not UTF-8");

    // One-line fields show control characters as blanks; the body keeps
    // everything but NUL bytes, its line ends made line feeds.
    const std::string encoded = percent_encode(url), text = sanitize_utf8(url);
    std::string line = text, body;
    for (char &c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            body.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (text[i] != '\0') {
            body.push_back(text[i]);
        }
    }
    const MailtoRequest back = parse_mailto("mailto:" + encoded + "?subject=" + encoded + "&BODY=" + encoded);
    fuzz::check(back.to == line && back.subject == line && back.body == body, "encoded text reads back otherwise");
    return 0;
}
