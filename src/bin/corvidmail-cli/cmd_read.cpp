// The read, attachments and save-attachment commands: one message's text and
// display model, its attachment list, and its attachments written to disk.
// None of them changes the message; a body fetched from the server is stored.
#include <fmt/format.h>

#include <charconv>
#include <filesystem>
#include <string>
#include <vector>

#include "base/number.h"
#include "base/unicode_case.h"
#include "bin/corvidmail-cli/commands.h"
#include "bin/corvidmail-cli/message_body.h"
#include "engine/attachments.h"
#include "engine/bodies.h"
#include "mime/message_view.h"
#include "mime/text_utils.h"
#include "platform/antivirus.h"
#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/safe_files.h"
#include "platform/shell_open.h"
#include "mime/extract_attachment.h"
#include "store/messages.h"

namespace fs = std::filesystem;

namespace corvid::cli {

namespace {

// Text from mail for a terminal: like plain_text, but line breaks (LF or
// CR LF, written as LF) and tabs stay, so that a body keeps its lines while
// no escape sequence gets through.
std::string terminal_text(std::string_view text) {
    std::string out;
    size_t start = 0;
    // The loop runs one step past the last character, so that the piece after the last break is
    // written too. For "a\r\n\tb" the pieces are "a", an empty one and "b", and the result is
    // "a\n\tb".
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n' && text[i] != '\t') continue;
        size_t end = i;
        // Only a CR right before an LF is dropped; any other CR stays in its piece and goes
        // through plain_text. The test of end against start keeps the look back inside the current
        // piece, also when the text begins with a line break.
        if (i < text.size() && text[i] == '\n' && end > start && text[end - 1] == '\r') --end;
        out += plain_text(text.substr(start, end - start));
        if (i < text.size()) out.push_back(text[i]);
        start = i + 1;
    }
    return out;
}

// The name and type go out as the message gives them, without plain_text, and the size is in
// bytes, not the rounded KB of the text output.
Json attachment_json(const AttachmentInfo &a) {
    return Json{{"index", a.index}, {"mime", a.mime}, {"name", a.name}, {"size", a.size}};
}

Json attachments_json(const MessageView &view) {
    // Made an array from the start, so that a message without attachments gives [] and not null.
    Json list = Json::array();
    for (const auto &a : view.attachments) list.push_back(attachment_json(a));
    return list;
}

// The arguments of a command begin at index 1. A missing ID and one that is not a number both come
// back empty, and the callers answer both with the same error.
std::optional<int64_t> message_id_arg(const CliArgs &args) {
    if (args.positional.size() < 2) return std::nullopt;
    return parse_i64(args.positional[1]);
}

// An unsigned 64-bit number: an optional "+", then digits only.
std::optional<uint64_t> parse_u64(std::string_view text) {
    // from_chars takes no leading plus, so one is removed here; a second one makes the parse fail.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be used up: "12a" stops at the "a" and gives nothing, and so does
    // 18446744073709551616, one more than the type can hold.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// The known folder a target word names; none for any other text. A missing
// known folder is created, so that the files go into it rather than into
// one file of its name.
std::optional<fs::path> known_folder_path(std::string_view word) {
    // The whole word is compared, in any case: "Desktop" names the known folder, while
    // "desktop/mail" stays an ordinary path.
    const std::string w = unicode_lower(word);
    std::optional<fs::path> folder;
    if (w == "desktop" || w == "плот" || w == "работен плот") folder = known_folder(KnownFolder::Desktop);
    if (w == "downloads" || w == "изтегляния") folder = known_folder(KnownFolder::Downloads);
    if (w == "documents" || w == "документи") folder = known_folder(KnownFolder::Documents);
    if (folder) {
        std::error_code ec;
        fs::create_directories(*folder, ec);
    }
    return folder;
}

// The suffix must come with its dot and already in lower case, since only the attachment names are
// lowered here. The result holds the attachments' own index values, not their positions in the
// list.
std::vector<uint64_t> attachments_with_extension(const std::vector<AttachmentInfo> &list, std::string_view suffix) {
    std::vector<uint64_t> out;
    for (const auto &a : list)
        if (unicode_lower(a.name).ends_with(suffix)) out.push_back(a.index);
    return out;
}

// The error code keeps a failed lookup from throwing. A path that is missing or cannot be examined
// counts as no folder, so the save takes it for a file name.
bool is_folder(const fs::path &p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

}  // namespace

// Gives the raw message from the store if it is there, otherwise from the account's server. Each
// store lookup takes the lock in its own block, so that it is never held while the coroutine waits
// for the network. The shared state is taken by value and so outlives that wait.
asio::awaitable<Result<std::string>> cli_fetch_body(std::shared_ptr<EngineShared> shared, int64_t id) {
    std::optional<MessageLocation> location;
    std::optional<Account> account;
    {
        DbLock db = shared->db->lock();
        // A stored body ends the call here, before the location or account is looked up, so it can
        // be read whatever the account's protocol.
        if (auto body = load_body(db, id)) co_return std::move(*body);
    }
    {
        DbLock db = shared->db->lock();
        location = message_location(db, id);
    }
    if (!location) co_return fail(ErrorKind::not_found, "няма такова писмо");
    {
        DbLock db = shared->db->lock();
        account = load_account(db, location->account_id);
    }
    if (!account) co_return fail(ErrorKind::not_found, "няма акаунт");
    // Only an IMAP server holds a copy to fetch; no password goes to a
    // server of another protocol.
    if (!body_fetchable(*account, *location))
        co_return fail(ErrorKind::not_found, "съдържанието на писмото не е налично");
    // The location and account are moved away here, so every check that needs them has to come
    // earlier.
    CORVID_CO_TRY(std::optional<std::string> raw,
                  co_await fetch_and_store_body(shared->db, id, std::move(*location), std::move(*account)));
    // A failed fetch has already returned its own error above; an empty result is a fetch that
    // succeeded without finding the message.
    if (!raw) co_return fail(ErrorKind::not_found, "писмото го няма на сървъра");
    co_return std::move(*raw);
}

asio::awaitable<Result<void>> cmd_read(CommandEnv &env) {
    const auto id = message_id_arg(env.args);
    if (!id) co_return fail(ErrorKind::invalid_input, "дай ID на писмо");
    CORVID_CO_TRY(std::string raw, co_await cli_fetch_body(env.ctx.shared, *id));
    // The fetch hands back only the text, so the location is looked up again for the view. If the
    // row has gone meanwhile, both IDs are 0 and the message is still shown.
    std::optional<MessageLocation> location;
    {
        DbLock db = env.ctx.db().lock();
        location = message_location(db, *id);
    }
    const MessageView view =
        parse_message_view(raw, *id, location ? location->account_id : 0, location ? location->folder_id : 0);
    const bool headers = has_option(env.args.options, "--headers");

    // "headers" and "html" are present in every record and are null unless their option was given,
    // so a reader of the JSON sees the same keys each time. The strings are not passed through
    // plain_text here.
    if (env.args.mode() == OutputMode::Json) {
        Json links = Json::array();
        for (const auto &l : view.links) links.push_back(Json{{"text", l.text}, {"url", l.url}});
        env.out.value(Json{
            {"attachments", attachments_json(view)},
            {"authentication", view.authentication},
            {"cc", view.cc},
            {"date", local_time_text(view.date)},
            {"from", view.from},
            {"headers", headers ? Json(view.headers) : Json(nullptr)},
            {"html", has_option(env.args.options, "--html") ? Json(view.html) : Json(nullptr)},
            {"id", *id},
            {"links", std::move(links)},
            {"message_id", view.message_id},
            {"reply_to", view.reply_to},
            {"subject", view.subject},
            {"text", view.text},
            {"to", view.to},
            {"warnings", view.warnings},
        });
        co_return ok();
    }
    // Values taken from the message pass through plain_text one by one, so that a subject or name
    // cannot add lines of its own to this block. Only the headers and the body, which have lines
    // to keep, use terminal_text.
    std::string text = "Тема:    " + plain_text(view.subject) + "\n";
    text += "От:      " + plain_text(view.from) + "\n";
    text += "До:      " + plain_text(view.to) + "\n";
    if (!view.cc.empty()) text += "Копие:   " + plain_text(view.cc) + "\n";
    text += "Дата:    " + local_time_text(view.date) + "\n";
    if (!view.authentication.empty()) text += "Проверка: " + plain_text(view.authentication) + "\n";
    for (const auto &w : view.warnings) text += "⚠ " + plain_text(w) + "\n";
    // The size is divided as a whole number and rounded down: 1023 bytes show as 0 KB and 2047 as
    // 1 KB.
    for (const auto &a : view.attachments)
        text += fmt::format("📎 [{}] {} ({} KB)\n", a.index, plain_text(a.name), a.size / 1024);
    if (headers) text += "\n" + terminal_text(view.headers) + "\n";
    text += "\n" + terminal_text(view.text);
    env.out.result_text(text);
    co_return ok();
}

// The index printed in brackets is the one save-attachment accepts. The body is fetched if the
// store lacks it, because the list is read from the message itself.
asio::awaitable<Result<void>> cmd_attachments(CommandEnv &env) {
    const auto id = message_id_arg(env.args);
    if (!id) co_return fail(ErrorKind::invalid_input, "дай ID на писмо");
    CORVID_CO_TRY(std::string raw, co_await cli_fetch_body(env.ctx.shared, *id));
    const MessageView view = parse_message_view(raw, *id, 0, 0);
    if (env.args.mode() == OutputMode::Json) {
        env.out.value(attachments_json(view));
        co_return ok();
    }
    std::string text;
    for (size_t i = 0; i < view.attachments.size(); ++i) {
        const auto &a = view.attachments[i];
        // Breaks go between the rows only, so a message without attachments gives an empty text.
        if (i > 0) text += '\n';
        text += fmt::format("[{}] {}  {}  {} KB", a.index, plain_text(a.name), plain_text(a.mime), a.size / 1024);
    }
    env.out.result_text(text);
    co_return ok();
}

// Chooses the attachments first, then extracts, scans, writes and perhaps opens them one at a
// time. The report is printed once, after the last one.
asio::awaitable<Result<void>> cmd_save_attachment(CommandEnv &env) {
    const auto id = message_id_arg(env.args);
    if (!id) co_return fail(ErrorKind::invalid_input, "дай ID");
    if (env.args.positional.size() < 3) co_return fail(ErrorKind::invalid_input, "дай индекс, all или разширение (pdf)");
    const std::string selector = env.args.positional[2];
    const std::string target = env.args.positional.size() > 3 ? env.args.positional[3] : ".";

    CORVID_CO_TRY(std::string raw, co_await cli_fetch_body(env.ctx.shared, *id));
    const MessageView view = parse_message_view(raw, 0, 0, 0);
    std::vector<uint64_t> selection;
    // A number is tried first: "7" and "+7" are index 7, but "7z" is not wholly digits and becomes
    // the extension ".7z". An extension made of digits needs its dot, as in ".001", since "001" is
    // index 1.
    if (auto index = selector.find('-') == std::string::npos ? parse_u64(selector) : std::nullopt) {
        // The index is not compared with the list here; one that does not exist fails at
        // extract_attachment below.
        selection.push_back(*index);
    } else if (selector == "all") {
        for (const auto &a : view.attachments) selection.push_back(a.index);
    } else {
        // Leading dots are stripped and one is put back, so "pdf", ".pdf" and "..PDF" all search
        // for ".pdf".
        std::string_view rest = selector;
        while (rest.starts_with('.')) rest.remove_prefix(1);
        selection = attachments_with_extension(view.attachments, "." + unicode_lower(rest));
    }
    if (selection.empty()) {
        std::string names;
        for (size_t i = 0; i < view.attachments.size(); ++i) {
            if (i > 0) names += ", ";
            names += fmt::format("[{}] {}", view.attachments[i].index, view.attachments[i].name);
        }
        co_return fail(ErrorKind::not_found, "няма такъв прикачен файл; има: " + names);
    }

    // The known words win over a path of the same name; a local folder called "downloads" is
    // reached as "./downloads".
    const fs::path folder = known_folder_path(target).value_or(fs::path(target));
    const bool open = has_option(env.args.options, "--open");
    Json saved = Json::array();
    std::string lines;
    // Any failure in the loop ends the command at once, and files written in earlier rounds stay
    // on disk.
    for (uint64_t index : selection) {
        auto attachment = extract_attachment(raw, index);
        if (!attachment) co_return fail(ErrorKind::not_found, "няма такъв прикачен файл");
        const auto &[name, bytes] = *attachment;
        // The scan works on the bytes in memory and comes before the write, so an attachment it
        // reports as a threat never reaches the target.
        const ScanOutcome scan = scan_with_antivirus(bytes, name);
        if (scan.threat()) co_return fail(ErrorKind::refused, fmt::format("{}: антивирусът го спря ({})", name, scan.message));
        // Ends up as the file really written, whose name can differ from the attachment's; the
        // launch check, the opening and the report all use it.
        fs::path path;
        if (is_folder(folder)) {
            // Created only under a free name, never through a link, so that
            // nothing already there is replaced, not even by a race.
            auto written = write_unique_file(folder, safe_file_name(name), bytes);
            if (!written) co_return std::move(written).take_error();
            path = std::move(*written);
        } else {
            // A file the user named: replaced whole (a new file is renamed
            // over it, so a link there is replaced, not followed).
            CORVID_CO_TRY_VOID(write_whole_file(folder, bytes));
            path = folder;
        }
        // A type that runs code is saved but never opened, and the run says so.
        const bool refused = open && (launch_refused(name, bytes) || launch_refused(path.filename().string(), bytes));
        // The result is dropped on purpose of the flow: the file is already saved, and a failed
        // opening does not fail the command.
        if (open && !refused) (void)shell_open(path);
        Json record{{"path", path.string()}, {"size", bytes.size()}};
        // The key exists only with --open, and tells whether the launch check let the file
        // through.
        if (open) record["opened"] = !refused;
        saved.push_back(std::move(record));
        if (!lines.empty()) lines += '\n';
        lines += "Записано: " + plain_text(path.string());
        if (refused)
            lines += "\nНе е отворен: " + plain_text(path.filename().string()) +
                     " (файлове от този вид не се отварят оттук; проверете го, преди да го отворите)";
    }
    if (env.args.mode() == OutputMode::Json)
        env.out.value(Json{{"ok", true}, {"saved", std::move(saved)}});
    else
        env.out.result_text(lines);
    co_return ok();
}

}  // namespace corvid::cli
