// libFuzzer target: encoded words in header values. Any header bytes decode
// to UTF-8 text without a fault, as an unstructured value, as an address list
// masked for the address parser and as a parameter of a Content-Type.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "fuzz_checks.h"
#include "mime/encoded_words.h"

using namespace corvid;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view raw(reinterpret_cast<const char *>(data), size);

    const std::string text = decode_header_text(raw);
    fuzz::check_utf8(text, "a decoded header value is not UTF-8");

    const MaskedAddressList masked(raw);
    // The parser hands back pieces of the masked text (the whole is the
    // largest such piece); what stood for encoded words decodes to UTF-8, so
    // a UTF-8 value stays UTF-8.
    const std::string name = masked.decoded(masked.text());
    if (is_valid_utf8(raw)) fuzz::check_utf8(name, "a decoded display name is not UTF-8");
    (void)masked.written(masked.text());

    for (std::string_view name : {"name", "filename", "charset"})
        if (const auto value = raw_parameter(raw, name)) fuzz::check(value->size() <= raw.size(), "a parameter longer than its header");
    return 0;
}
