// Splitting and writing MBOX text.
#include "import/mbox.h"

namespace corvid {
namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// True for a line of '>'s followed by "From " (at least one '>' when
// `min_quotes` is 1).
bool is_quoted_from(std::string_view line, size_t min_quotes) {
    size_t q = 0;
    while (q < line.size() && line[q] == '>') ++q;
    return q >= min_quotes && starts_with(line.substr(q), "From ");
}

}  // namespace

std::vector<std::string> split_mbox(std::string_view data) {
    std::vector<std::string> messages;
    std::string current;
    bool started = false;
    bool prev_empty = false;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find('\n', pos);
        end = end == std::string_view::npos ? data.size() : end + 1;
        const std::string_view line = data.substr(pos, end - pos);
        pos = end;
        const bool from = starts_with(line, "From ");
        if (from && (!started || prev_empty)) {
            if (!current.empty()) messages.push_back(std::move(current));
            current.clear();
            started = true;
        } else if (started) {
            if (line[0] == '>' && is_quoted_from(line, 1)) {
                current.append(line.substr(1));
            } else {
                current.append(line);
            }
        }
        prev_empty = line == "\n" || line == "\r\n";
    }
    if (!current.empty()) messages.push_back(std::move(current));
    return messages;
}

void append_mbox_message(std::string &out, std::string_view raw) {
    out.append(kMboxSeparator);
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t end = raw.find('\n', pos);
        end = end == std::string_view::npos ? raw.size() : end + 1;
        const std::string_view line = raw.substr(pos, end - pos);
        if (is_quoted_from(line, 0)) out.push_back('>');
        out.append(line);
        pos = end;
    }
    if (raw.empty() || raw.back() != '\n') out.push_back('\n');
    out.push_back('\n');
}

}  // namespace corvid
