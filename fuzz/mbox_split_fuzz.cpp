// libFuzzer target: MBOX splitting. Any bytes split into messages without a
// fault; the batch reader, given the bytes a few at a time and in small
// batches, finds exactly the messages of the whole text; and messages written
// into a box read back as written (with the line end and the empty line that
// writing adds).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"
#include "import/mbox.h"

using namespace corvid;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const size_t read_size = 1 + data[0] % 64;
    const size_t max_count = 1 + data[1] % 4;
    const size_t max_bytes = 1 + data[2] % 256;
    const std::string_view text(reinterpret_cast<const char *>(data + 3), size - 3);

    const std::vector<std::string> messages = split_mbox(text);
    for (const std::string &m : messages) fuzz::check(!m.empty(), "an empty message");

    size_t given = 0;
    MboxReader reader(
        [&](std::span<char> buf) -> Result<size_t> {
            const size_t n = std::min(buf.size(), text.size() - given);
            std::copy_n(text.data() + given, n, buf.data());
            given += n;
            return n;
        },
        read_size);
    std::vector<std::string> read;
    for (;;) {
        auto batch = reader.next_batch(max_count, max_bytes);
        fuzz::check(batch.ok(), "the reader failed on a source that never fails");
        if (batch->empty()) break;
        size_t bytes = 0;
        for (size_t i = 0; i < batch->size(); ++i) {
            read.emplace_back((*batch)[i]);
            bytes += (*batch)[i].size();
        }
        fuzz::check(bytes == batch->bytes(), "a batch's byte count is wrong");
        fuzz::check(batch->size() <= max_count, "a batch over its message count");
    }
    fuzz::check(read == messages, "the batch reader and the whole split disagree");

    std::string box;
    for (const std::string &m : messages) append_mbox_message(box, m);
    const std::vector<std::string> back = split_mbox(box);
    fuzz::check(back.size() == messages.size(), "written messages read back as another count");
    for (size_t i = 0; i < back.size(); ++i) {
        const std::string &m = messages[i];
        fuzz::check(back[i] == m + (m.back() == '\n' ? "\n" : "\n\n"), "a written message reads back otherwise");
    }
    return 0;
}
