// libFuzzer target: the IMAP response reader. Any bytes from a server are
// framed into whole responses (the same way whether they arrive at once or in
// pieces), and each response reads as a first line, values, a LIST answer, a
// FETCH answer and SEARCH uids without a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"
#include "imap/header_fetch.h"
#include "imap/mailbox_names.h"
#include "imap/response.h"
#include "imap/sync_commands.h"
#include "imap/values.h"

using namespace corvid;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint32_t seed = data[0];
    const std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);

    std::vector<ImapResponse> untagged;
    ImapFramer framer;
    fuzz::frame_each(framer, bytes, seed, [&](std::string_view one) {
        ImapResponse r = parse_imap_response(one);
        fuzz::check(r.raw == one, "a response's raw bytes differ from its frame");
        fuzz::check(imap_response_footprint(r) >= r.raw.size() + r.text.size(), "footprint below what is held");
        (void)parse_imap_values(one);
        if (const auto listed = parse_list_answer(one)) {
            const std::string name = decode_mailbox_name(listed->name);
            fuzz::check_utf8(name, "decoded mailbox name is not UTF-8");
            (void)detect_folder_role(listed->attributes, listed->name, listed->delimiter);
        }
        (void)parse_fetch_answer(one);
        (void)fetched_header_of(r);
        if (r.kind == ImapResponse::Kind::Untagged) untagged.push_back(std::move(r));
    });
    for (uint32_t uid : search_uids_of(untagged)) fuzz::check(uid != 0, "uid 0 from a SEARCH answer");

    // A decoded mailbox name is text, and text survives encoding and decoding.
    const std::string name = decode_mailbox_name(bytes);
    fuzz::check_utf8(name, "decoded mailbox name is not UTF-8");
    fuzz::check(decode_mailbox_name(encode_mailbox_name(name)) == name, "mailbox name changed by encoding");
    if (const auto quoted = imap_quote(bytes)) {
        fuzz::check(quoted->size() >= 2 && quoted->front() == '"' && quoted->back() == '"', "quoted string unquoted");
        fuzz::check(quoted->find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
                    "quoted string carries a line end or NUL");
    }
    return 0;
}
