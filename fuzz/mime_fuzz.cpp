// libFuzzer target: any bytes must give a header summary and a display model
// without a fault, in both languages.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "mime/header_summary.h"
#include "mime/message_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view raw(reinterpret_cast<const char *>(data), size);
    corvid::set_english(size % 2 == 0);
    const corvid::HeaderSummary summary = corvid::summarize_message(raw);
    const corvid::MessageView view = corvid::parse_message_view(raw, 1, 2, 3);
    // Touch the results so that nothing is optimised away.
    volatile size_t sink = summary.body_text.size() + view.html.size() + view.links.size();
    (void)sink;
    return 0;
}
