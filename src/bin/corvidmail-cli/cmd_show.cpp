// The show command: asks a running window to show chosen messages or to run
// a search.
#include <string>
#include <vector>

#include "base/number.h"
#include "base/utf8.h"
#include "bin/corvidmail-cli/commands.h"
#include "bin/corvidmail-cli/signal.h"
#include "platform/ipc.h"

namespace corvid::cli {

asio::awaitable<Result<void>> cmd_show(CommandEnv &env) {
    IpcCommand command;
    // The window reads only UTF-8 from the command file and drops anything
    // else, so such a text is refused here rather than reported as shown.
    if (auto search = option_value(env.args.options, "--search")) {
        if (!is_valid_utf8(*search))
            co_return fail(ErrorKind::invalid_input, "текстът за търсене не е в UTF-8");
        command = IpcShowSearch{*search};
    } else {
        // Each positional after the word may hold several ids joined by ",".
        std::vector<int64_t> ids;
        for (size_t i = 1; i < env.args.positional.size(); ++i) {
            std::string_view rest = env.args.positional[i];
            for (;;) {
                const size_t comma = rest.find(',');
                if (auto id = parse_i64(trim_unicode(rest.substr(0, comma)))) ids.push_back(*id);
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        }
        if (ids.empty()) co_return fail(ErrorKind::invalid_input, "дай ID на писмата или --search ТЕКСТ");
        const auto title = option_value(env.args.options, "--title");
        if (title && !is_valid_utf8(*title)) co_return fail(ErrorKind::invalid_input, "заглавието не е в UTF-8");
        command = IpcShowIds{default_show_title(title), std::move(ids)};
    }
    CORVID_CO_TRY_VOID(write_ipc_command(env.ctx.data_dir, command));
    env.out.shown();
    co_return ok();
}

}  // namespace corvid::cli
