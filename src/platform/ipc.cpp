// Writing commands to the window's command file.
#include "platform/ipc.h"

#include "platform/file_io.h"

namespace corvid {
namespace {

template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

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
    return write_whole_file(data_dir / kIpcFileName, ipc_command_text(command));
}

}  // namespace corvid
