// libFuzzer target: the command file "ipc.txt". Any text another process
// leaves there reads as one request without a fault; and every command the
// companion writes reads back as what it asked.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/utf8.h"
#include "fuzz_checks.h"
#include "platform/ipc.h"
#include "ui/shell/outside.h"

using namespace corvid;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const IpcAction any = parse_ipc_text(text);
    if (const auto *s = std::get_if<ipc::ShowIds>(&any)) {
        if (s->open_id) fuzz::check(!s->ids.empty(), "an id to open from no ids");
    }

    // A search: the text, trimmed.
    const std::string query = sanitize_utf8(text);
    const std::string_view trimmed = trim_unicode(query);
    if (!trimmed.empty()) {
        const IpcAction a = parse_ipc_text(ipc_command_text(IpcShowSearch{query}));
        const auto *s = std::get_if<ipc::ShowSearch>(&a);
        fuzz::check(s && s->query == trimmed, "a written search reads back otherwise");
    }

    // Ids under a title: the bytes as ids, the text as the title.
    std::vector<int64_t> ids;
    for (size_t i = 0; i + 8 <= size && ids.size() < 8; i += 8) {
        int64_t id = 0;
        for (size_t k = 0; k < 8; ++k) id = static_cast<int64_t>(static_cast<uint64_t>(id) << 8 | data[i + k]);
        ids.push_back(id);
    }
    if (ids.empty()) ids.push_back(static_cast<int64_t>(size));
    const IpcAction a = parse_ipc_text(ipc_command_text(IpcShowIds{query, ids}));
    const auto *s = std::get_if<ipc::ShowIds>(&a);
    fuzz::check(s != nullptr, "written ids read back as another command");
    std::string joined;
    for (size_t i = 0; i < ids.size(); ++i) joined += (i ? "," : "") + std::to_string(ids[i]);
    fuzz::check(s->ids == joined, "written ids read back otherwise");
    fuzz::check(s->open_id == (ids.size() == 1 ? std::optional<int64_t>(ids[0]) : std::nullopt),
                "the one id to open reads back otherwise");
    std::string title = query;
    for (char &c : title)
        if (c == '\t' || c == '\n') c = ' ';
    fuzz::check(s->title == trim_unicode(title), "a written title reads back otherwise");
    return 0;
}
