// Writing commands to the window's command file.
#include "platform/ipc.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/overload.h"
#include "base/utf8.h"
#include "platform/file_io.h"

namespace corvid {
namespace {

// The whole file, or none when it is unreadable or too large.
std::optional<std::string> read_small_file(const std::filesystem::path &path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kIpcMaxBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string text = out.str();
    if (text.size() > kIpcMaxBytes) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::string> take_ipc_command(const std::filesystem::path &data_dir,
                                            std::optional<std::string> &unclaimed) {
    const auto file = data_dir / kIpcFileName;
    const auto claimed = data_dir / (".ipc-" + std::to_string(::getpid()) + ".claimed");
    std::error_code ec;
    std::filesystem::rename(file, claimed, ec);
    if (!ec) {
        unclaimed.reset();
        auto text = read_small_file(claimed);
        std::filesystem::remove(claimed, ec);
        if (!text || !is_valid_utf8(*text)) return std::nullopt;
        return text;
    }
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
        unclaimed.reset();
        return std::nullopt;
    }
    // It is there but cannot be claimed: act on it once, and again only when it changes.
    auto text = read_small_file(file);
    const auto when = std::filesystem::last_write_time(file, ec);
    const std::string key =
        std::to_string(ec ? 0 : when.time_since_epoch().count()) + "\n" + text.value_or(std::string());
    if (unclaimed == key) return std::nullopt;
    unclaimed = key;
    std::filesystem::remove(file, ec);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    return text;
}

std::string ipc_command_text(const IpcCommand &command) {
    return std::visit(
        Overload{
            [](const IpcRefresh &) { return std::string("refresh"); },
            [](const IpcShowSearch &c) { return "show-search\t" + c.text; },
            [](const IpcShowIds &c) {
                std::string out = "show-ids\t";
                for (char ch : c.title) out += (ch == '\t' || ch == '\n') ? ' ' : ch;
                out += '\t';
                for (size_t i = 0; i < c.ids.size(); ++i) {
                    if (i > 0) out += ',';
                    out += std::to_string(c.ids[i]);
                }
                return out;
            },
        },
        command);
}

Result<void> write_ipc_command(const std::filesystem::path &data_dir, const IpcCommand &command) {
    // Still written whole and renamed into place, so the window never reads
    // half a command; but not waited onto the disk: only a running window
    // reads the file, and after a crash there is none to read it (that wait
    // was the slowest step of a companion run that found nothing new).
    return write_whole_file(data_dir / kIpcFileName, ipc_command_text(command), FileSync::None);
}

}  // namespace corvid
