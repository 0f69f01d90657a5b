// The companion's signals to a running window.
#include "bin/corvidmail-cli/signal.h"

#include "base/text.h"
#include "platform/ipc.h"

namespace corvid::cli {

std::string default_show_title(const std::optional<std::string> &title) {
    return title ? *title : tr("Намерени от AI", "Found by AI");
}

void signal_refresh(const std::filesystem::path &data_dir) {
    // The command's own result does not depend on the window hearing of it.
    (void)write_ipc_command(data_dir, IpcRefresh{});
}

}  // namespace corvid::cli
