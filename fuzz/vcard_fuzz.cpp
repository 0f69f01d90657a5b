// libFuzzer target: vCard reading and writing. Any bytes read as cards of
// UTF-8 text without a fault; and a card this program writes reads back with
// the fields it was written from.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "fuzz_checks.h"
#include "import/vcard.h"

using namespace corvid;

namespace {

// A field as the address book holds it: UTF-8, no CR, no white space at the ends.
std::string field(std::string_view raw) {
    std::string text = sanitize_utf8(raw);
    std::erase(text, '\r');
    return std::string(trim_unicode(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    for (const VCard &card : parse_vcards(bytes)) {
        for (const std::string &email : card.emails) fuzz::check_utf8(email, "an address that is not UTF-8");
        for (const std::string *text : {&card.name, &card.phone, &card.company, &card.note})
            fuzz::check_utf8(*text, "a card field that is not UTF-8");
    }

    // The input cut at NUL bytes gives name, address, phone and company.
    std::vector<std::string> parts;
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t nul = bytes.find('\0', start);
        parts.push_back(field(bytes.substr(start, nul == std::string_view::npos ? bytes.size() - start : nul - start)));
        start = nul == std::string_view::npos ? bytes.size() : nul + 1;
    }
    const auto cards = parse_vcards(format_vcard(parts[0], parts[1], parts[2], parts[3]));
    fuzz::check(cards.size() == 1, "a written card does not read back as one card");
    const VCard &card = cards[0];
    fuzz::check(card.name == (parts[0].empty() ? parts[1] : parts[0]), "a written name reads back otherwise");
    fuzz::check(card.emails == std::vector<std::string>{parts[1]}, "a written address reads back otherwise");
    fuzz::check(card.phone == parts[2], "a written phone reads back otherwise");
    fuzz::check(card.company == parts[3], "a written company reads back otherwise");
    return 0;
}
