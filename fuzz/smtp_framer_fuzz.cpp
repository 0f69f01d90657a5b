// libFuzzer target: the SMTP reply framer and reader. Any bytes from a
// server are framed into whole replies (the same way whether they arrive at
// once or in pieces); a reply that reads has a three-digit code and one text
// per line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_checks.h"
#include "smtp/reply.h"

using namespace corvid;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint32_t seed = data[0];
    const std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);

    SmtpFramer framer;
    fuzz::frame_each(framer, bytes, seed, [&](std::string_view one) {
        fuzz::check(one.size() <= kMaxSmtpReply, "a reply over the bound");
        const auto reply = parse_smtp_reply(one);
        if (!reply) return;
        fuzz::check(reply->code >= 0 && reply->code <= 999, "a reply code of more than three digits");
        const size_t lines = static_cast<size_t>(std::count(one.begin(), one.end(), '\n'));
        fuzz::check(reply->lines.size() == lines, "a reply's lines miscounted");
        (void)reply->text();
    });
    return 0;
}
