// The create-folder, rename-folder and delete-folder commands: the change is
// made on the IMAP server first (for an IMAP account) over a connection of
// its own, and in the store only once the server accepted it.
#include <fmt/format.h>

#include <string>

#include "base/number.h"
#include "base/utf8.h"
#include "bin/corvidmail-cli/commands.h"
#include "engine/folder_ops.h"
#include "imap/commands.h"
#include "imap/mailbox_names.h"
#include "store/accounts.h"
#include "store/folders.h"

namespace corvid::cli {

namespace {

constexpr std::string_view kDefaultDelim = "/";

// A missing ID and one that is not a number both give none, so the caller needs a single error
// message for the two.
std::optional<int64_t> folder_id_arg(const CliArgs &args) {
    if (args.positional.size() < 2) return std::nullopt;
    return parse_i64(args.positional[1]);
}

// The folder and its account, with the checks rename and delete share, in
// their order: id, folder, role, account.
struct FolderTarget {
    int64_t id = 0;
    FolderInfo info;
    Account account;
};

// Returns copies of the folder and the account, so the callers can wait for the server without
// holding the database lock. Each lookup takes the lock in a block of its own and releases it
// before the result is checked.
Result<FolderTarget> folder_target(CommandEnv &env) {
    const auto id = folder_id_arg(env.args);
    if (!id) return fail(ErrorKind::invalid_input, "дай ID на папката (виж folders)");
    std::optional<FolderInfo> info;
    {
        DbLock db = env.ctx.db().lock();
        info = load_folder_info(db, *id);
    }
    if (!info) return fail(ErrorKind::not_found, "няма такава папка");
    // A non-empty role marks a system folder. The refusal comes before the account is loaded, and
    // so before rename or delete sends anything to a server.
    if (!info->role.empty())
        return fail(ErrorKind::refused, "системните папки (Входящи, Изпратени, Кошче…) не се трият и не се преименуват");
    std::optional<Account> account;
    {
        DbLock db = env.ctx.db().lock();
        account = load_account(db, info->account_id);
    }
    if (!account) return fail(ErrorKind::not_found, "няма такъв акаунт");
    return FolderTarget{*id, std::move(*info), std::move(*account)};
}

void print_result(CommandEnv &env, const Json &json, const std::string &text) {
    if (env.args.mode() == OutputMode::Json)
        env.out.value(json);
    else
        env.out.result_text(text);
}

}  // namespace

asio::awaitable<Result<void>> cmd_create_folder(CommandEnv &env) {
    if (env.args.positional.size() < 2) co_return fail(ErrorKind::invalid_input, "дай име на папката");
    const std::string name = env.args.positional[1];
    const auto account_id = number_option(env.args.options, "--account");
    if (!account_id) co_return fail(ErrorKind::invalid_input, "--account ID");
    std::optional<Account> account;
    {
        DbLock db = env.ctx.db().lock();
        account = load_account(db, *account_id);
    }
    if (!account) co_return fail(ErrorKind::not_found, "няма такъв акаунт");

    const size_t slash = name.rfind('/');
    // The display name is the last part of what was typed: "Work/2024" is shown as "2024", while
    // the path keeps the parents.
    const std::string shown = slash == std::string::npos ? name : name.substr(slash + 1);
    // For an account that is not IMAP the path stays exactly as typed, with "/" as its delimiter.
    std::string path = name;
    std::string delim(kDefaultDelim);
    if (account->kind == AccountKind::Imap) {
        bool below_inbox = false;
        {
            DbLock db = env.ctx.db().lock();
            // The delimiter comes from some folder of this account that has a non-empty one; "/"
            // is used only when the query gives nothing.
            delim = query_text(db, "SELECT delim FROM folders WHERE account_id=? AND delim<>'' LIMIT 1", *account_id)
                        .value_or(std::string(kDefaultDelim));
            below_inbox = everything_below_inbox(list_folders(db), *account_id, delim);
        }
        std::string joined;
        // The user always types "/" between levels, whatever the server uses: with the delimiter
        // ".", "Work/2024" becomes "Work.2024". Going byte by byte is fine in UTF-8, where "/"
        // never occurs inside a longer sequence.
        for (char c : name) {
            if (c == '/')
                joined += delim;
            else
                joined.push_back(c);
        }
        // A server that keeps every folder below INBOX refuses any other
        // name, so a new folder goes there too unless the name says INBOX.
        const std::string first = name.substr(0, name.find('/'));
        // With the delimiter "." and all folders below INBOX, "Work/2024" becomes
        // "INBOX.Work.2024". "inbox/Work" gets no second prefix, because the first part is
        // compared without regard to ASCII case.
        if (below_inbox && !iequals_ascii(first, "INBOX")) joined = "INBOX" + delim + joined;
        // Encoded only after the levels are joined and prefixed. The encoded form is both sent to
        // the server and stored as the path, while the display name stays as typed.
        path = encode_mailbox_name(joined);
        // An error here ends the command before the store is written. No database lock is held
        // during the wait, as each one above ends with its block.
        CORVID_CO_TRY_VOID(co_await imap_create_folder(*account, path));
    }
    int64_t id = 0;
    {
        DbLock db = env.ctx.db().lock();
        id = upsert_folder(db, *account_id, path, shown, delim, "", false).value_or(0);
    }
    print_result(env, Json{{"folder_id", id}, {"ok", true}, {"path", path}}, fmt::format("Папка {} (ID {})", path, id));
    co_return ok();
}

asio::awaitable<Result<void>> cmd_rename_folder(CommandEnv &env) {
    // The shared checks run first, so a bad folder ID is reported even when the new name is
    // missing as well.
    CORVID_CO_TRY(FolderTarget target, folder_target(env));
    if (env.args.positional.size() < 3) co_return fail(ErrorKind::invalid_input, "дай ново име");
    const std::string new_name = env.args.positional[2];
    std::string delim;
    {
        DbLock db = env.ctx.db().lock();
        // Reads the delimiter of this very folder, not of any folder of the account as create
        // does.
        delim = query_text(db, "SELECT delim FROM folders WHERE id=?", target.id).value_or(std::string(kDefaultDelim));
    }
    const bool imap = target.account.kind == AccountKind::Imap;
    // Only the path on an IMAP server needs the encoded name; the store keeps the typed one as the
    // display name.
    const std::string leaf = imap ? encode_mailbox_name(new_name) : new_name;
    // The empty delimiter is tested apart because rfind with an empty string matches at the end of
    // the path, which would append the new name instead of replacing the old one.
    const size_t at = delim.empty() ? std::string::npos : target.info.path.rfind(delim);
    // Only the last level changes: with the delimiter ".", "INBOX.Work" renamed to "Done" becomes
    // "INBOX.Done". A path without a delimiter is replaced whole.
    const std::string path = at == std::string::npos ? leaf : target.info.path.substr(0, at) + delim + leaf;
    // The server needs the old path as well as the new one, and the store is updated only
    // afterwards. The row is then found by its id, which the rename leaves unchanged.
    if (imap) CORVID_CO_TRY_VOID(co_await imap_rename_folder(target.account, target.info.path, path));
    {
        DbLock db = env.ctx.db().lock();
        (void)exec_sql(db, "UPDATE folders SET path=?, name=? WHERE id=?", path, new_name, target.id);
    }
    print_result(env, Json{{"folder_id", target.id}, {"ok", true}, {"path", path}},
                 fmt::format("Папка {} → {}", target.id, new_name));
    co_return ok();
}

asio::awaitable<Result<void>> cmd_delete_folder(CommandEnv &env) {
    CORVID_CO_TRY(FolderTarget target, folder_target(env));
    // An account of another kind goes straight to the store. For IMAP, a server error ends the
    // command here, with the folder and its messages still in the store.
    if (target.account.kind == AccountKind::Imap)
        CORVID_CO_TRY_VOID(co_await imap_delete_folder(target.account, target.info.path));
    {
        // The folder's local-only copies go with it too, so that no message
        // is left in a folder that no longer exists.
        DbLock db = env.ctx.db().lock();
        (void)remove_folder(db, target.id);
    }
    print_result(env, Json{{"deleted", target.id}, {"ok", true}}, fmt::format("Изтрита папка {}", target.id));
    co_return ok();
}

}  // namespace corvid::cli
