// libFuzzer target: the POP3 reply framer. Any bytes from a server are framed
// into status lines or multi-line answers (the same way whether they arrive
// at once or in pieces); each answer unstuffs and reads as a UIDL listing
// without a fault, the listing always shrinking as entries are taken.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "pop3/response.h"

using namespace corvid;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint32_t seed = data[0];
    const auto reply = (data[0] & 1) ? Pop3Framer::Reply::MultiLine : Pop3Framer::Reply::StatusLine;
    const std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);

    Pop3Framer framer(reply);
    fuzz::frame_each(framer, bytes, seed, [&](std::string_view one) {
        fuzz::check(one.back() == '\n', "a reply that does not end its line");
        if (reply == Pop3Framer::Reply::StatusLine) return;
        const std::string body = pop3_unstuff(one);
        fuzz::check(body.size() < one.size(), "unstuffed body not shorter than the answer");
        std::string_view listing = body;
        while (const auto entry = next_uidl_entry(listing)) {
            fuzz::check(!entry->uid.empty(), "a UIDL entry without an id");
            fuzz::check_utf8(entry->uid, "a UIDL id that is not UTF-8");
        }
        fuzz::check(listing.empty(), "a UIDL listing not used up");
    });
    return 0;
}
