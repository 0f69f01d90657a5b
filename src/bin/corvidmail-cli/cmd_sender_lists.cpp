// The sender-list and template commands: `vip` and `block` edit the lists of
// important and blocked senders, `template` shows or sets the HTML template
// of outgoing mail. They touch only the store.
#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "base/utf8.h"
#include "bin/corvidmail-cli/commands.h"
#include "platform/file_io.h"
#include "outgoing/company_template.h"
#include "outgoing/template.h"
#include "store/sender_lists.h"
#include "store/settings.h"

namespace corvid::cli {
namespace {

enum class SenderList { Vip, Blocked };

// The sub-command word and the addresses after it.
struct ListEdit {
    std::string_view word;
    std::span<const std::string> addresses;
};

ListEdit read_list_edit(const CliArgs &args) {
    const auto &p = args.positional;
    ListEdit edit{p.size() > 1 ? std::string_view(p[1]) : std::string_view("list"), {}};
    if (p.size() > 2) edit.addresses = std::span<const std::string>(p).subspan(2);
    return edit;
}

Result<void> edit_sender_list(CommandEnv &env, SenderList which) {
    const ListEdit edit = read_list_edit(env.args);
    // The word is checked before anything changes.
    if (edit.word != "list" && edit.word != "add" && edit.word != "remove")
        return fail(ErrorKind::invalid_input, "list | add АДРЕС | remove АДРЕС");
    const bool add = edit.word == "add";
    std::vector<std::string> listed;
    {
        auto db = env.ctx.db().lock();
        if (edit.word != "list") {
            // A failed edit of one address does not stop the others.
            for (const auto &address : edit.addresses) {
                if (which == SenderList::Vip) (void)set_vip(db, address, add);
                else if (add) (void)add_blocked(db, address);
                else (void)remove_blocked(db, address);
            }
        }
        listed = which == SenderList::Vip ? list_vips(db) : list_blocked(db);
    }
    env.out.lines(listed);
    return ok();
}

}  // namespace

bool is_company_template(std::string_view text) {
    return text.find("<!--signature-->") != std::string_view::npos &&
           text.find("{{content}}") != std::string_view::npos &&
           text.find(kCompanyTemplateColour) != std::string_view::npos;
}

std::string_view template_kind(std::string_view text) {
    if (is_company_template(text)) return "corvid";
    if (trim_unicode(text).empty() || text == kMinimalTemplate) return "default";
    return "custom";
}

asio::awaitable<Result<void>> cmd_vip(CommandEnv &env) { co_return edit_sender_list(env, SenderList::Vip); }

asio::awaitable<Result<void>> cmd_block(CommandEnv &env) { co_return edit_sender_list(env, SenderList::Blocked); }

asio::awaitable<Result<void>> cmd_template(CommandEnv &env) {
    const auto &p = env.args.positional;
    const std::string word = p.size() > 1 ? p[1] : "show";
    std::string stored;
    {
        auto db = env.ctx.db().lock();
        Settings settings = load_settings(db);
        if (word != "show") {
            if (word == "corvid") {
                settings.html_template = std::string(kCompanyTemplate);
            } else if (word == "default") {
                settings.html_template = std::string(kMinimalTemplate);
            } else {
                // Any other word is a file, read whole; the settings stay as
                // they were when it cannot be used.
                auto text = read_whole_file(word);
                if (!text) co_return std::move(text).take_error();
                if (!is_valid_utf8(*text)) co_return fail(ErrorKind::invalid_input, word + ": " + std::strerror(EILSEQ));
                settings.html_template = std::move(*text);
            }
            save_settings(db, settings);
            // What the store holds now, whether the save went through or not.
            settings = load_settings(db);
        }
        stored = std::move(settings.html_template);
    }
    env.out.template_kind(template_kind(stored), stored.size());
    co_return ok();
}

}  // namespace corvid::cli
