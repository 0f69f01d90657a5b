// The blocking jobs of export and attachments, and the operations that
// start them behind fetch_body_task.
#include "engine/attachments.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "base/text.h"
#include "base/utf8.h"
#include "engine/bodies.h"
#include "mime/header_summary.h"
#include "mime/message_view.h"
#include "mime/text_utils.h"
#include "platform/antivirus.h"
#include "platform/file_io.h"
#include "platform/safe_files.h"
#include "platform/shell_open.h"
#include "mime/extract_attachment.h"

namespace fs = std::filesystem;

namespace corvid {

namespace {

// Compares byte by byte and lower-cases only the text, never the suffix, so the suffix must
// already be lower case: with ".sh", "Run.SH" matches, while a suffix given as ".SH" would match
// nothing. Bytes outside A to Z are compared unchanged.
bool ends_with_nocase(std::string_view text, std::string_view suffix) {
    // This check must come first, because the subtraction below would wrap around for a text
    // shorter than the suffix.
    if (text.size() < suffix.size()) return false;
    text = text.substr(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// Looks at the entry itself without following a symbolic link, so a link whose target is missing
// still counts as taken. The error code form keeps a failed lookup from throwing; such a failure
// is read as no entry.
bool entry_exists(const fs::path &path) {
    std::error_code ec;
    (void)fs::symlink_status(path, ec);
    return !ec;
}

// Scans one attachment; a threat is reported and stops the file. A file let
// through unscanned is said so once it is written (`unscanned` set).
bool passes_scan(const EngineShared &shared, const std::string &name, const std::string &bytes, bool &unscanned) {
    const ScanOutcome scan = scan_with_antivirus(bytes, name);
    // A threat returns before `unscanned` is touched, so the flag has a meaning only when the
    // result is true.
    if (scan.threat()) {
        shared.emit(event::Error{scan.message});
        return false;
    }
    unscanned = scan.verdict == ScanOutcome::Verdict::not_scanned;
    return true;
}

// Works on the raw message alone and reports only a failure, since the caller has already
// announced the export.
void export_message_job(const EngineShared &shared, const fs::path &folder, int64_t id, const std::string &raw) {
    const HeaderSummary summary = summarize_message(raw);
    // Trimming only decides whether the subject is blank; a subject with text goes on untrimmed to
    // safe_file_name. A blank subject on message 42 gives "message-42.eml".
    const std::string base =
        trim_unicode(summary.subject).empty() ? fmt::format("message-{}", id) : summary.subject;
    const std::string name = fmt::format("{}.eml", safe_file_name(base));
    // Created only under a free name, so that exports running side by side
    // never write over each other or over an earlier file.
    auto written = write_unique_file(folder, name, raw);
    if (!written) shared.emit(event::Error{written.error()});
}

// The steps run from cheapest to final: find the part, scan it, judge its type, write it, then
// launch it. Each failure before the launch sends one event and ends the job, so nothing reaches
// the disk before both checks have passed.
void open_attachment_job(const EngineShared &shared, uint64_t index, int64_t id, bool confirmed, const std::string &raw) {
    auto attachment = extract_attachment(raw, index);
    if (!attachment) {
        shared.emit(event::Error{attachment_not_found_text()});
        return;
    }
    const auto &[name, bytes] = *attachment;
    bool unscanned = false;
    if (!passes_scan(shared, name, bytes, unscanned)) return;
    // `confirmed` lifts only this type check; the scan above has already run and cannot be skipped
    // by it.
    if (!confirmed && launch_refused(name, bytes)) {
        shared.emit(event::Error{launch_refused_text(name)});
        return;
    }
    // The message id names the sub-folder, so attachments of the same name from different messages
    // are kept apart.
    auto path = write_private_file(private_files_root(), std::to_string(id), safe_file_name(name), bytes);
    if (!path) {
        shared.emit(event::Error{path.error()});
        return;
    }
    // Said only after the write succeeded, so a file that could not be written gets its error and
    // no notice about scanning.
    if (unscanned) shared.emit(event::Info{not_scanned_text(name)});
    (void)shell_open(*path);
}

// Sends one error and stops at the first failure. On success the "Saved" notice comes last, after
// the notice about a missing scan if there is one.
void save_attachment_job(const EngineShared &shared, const fs::path &target, uint64_t index, bool replace,
                         const std::string &raw) {
    auto attachment = extract_attachment(raw, index);
    if (!attachment) {
        shared.emit(event::Error{attachment_not_found_text()});
        return;
    }
    const auto &[name, bytes] = *attachment;
    bool unscanned = false;
    if (!passes_scan(shared, name, bytes, unscanned)) return;
    // Without `replace` the name is taken only while it is free: a file that
    // appeared there since the name was chosen is never written over.
    auto written = replace ? write_whole_file(target, bytes) : write_new_file(target, bytes);
    if (!written) {
        shared.emit(event::Error{written.error()});
        return;
    }
    if (unscanned) shared.emit(event::Info{not_scanned_text(name)});
    shared.emit(event::Info{fmt::format("{} {}", tr("Записано:", "Saved:"), target.string())});
}

// Handles each attachment on its own: one that cannot be extracted, is flagged or cannot be
// written is skipped, and the loop goes on with the next.
void save_all_attachments_job(const EngineShared &shared, const fs::path &folder, const std::string &raw) {
    // The view is parsed only for its attachment list, so the message, account and folder ids are
    // passed as 0.
    const MessageView view = parse_message_view(raw, 0, 0, 0);
    uint32_t count = 0;
    for (const AttachmentInfo &info : view.attachments) {
        // The index comes from the parsed view and not from the loop's position, as
        // extract_attachment looks the part up by that index.
        auto attachment = extract_attachment(raw, info.index);
        if (!attachment) continue;
        const auto &[name, bytes] = *attachment;
        bool unscanned = false;
        if (!passes_scan(shared, name, bytes, unscanned)) continue;
        // A failed write sends no event of its own; it shows only as a lower number in the final
        // notice.
        if (!write_unique_file(folder, safe_file_name(name), bytes)) continue;
        // Counts files written, not attachments found: with three attachments of which one is
        // flagged, the notice says 2.
        ++count;
        if (unscanned) shared.emit(event::Info{not_scanned_text(name)});
    }
    // Sent even when the count is 0, so the user always gets an answer once the job has run to its
    // end.
    shared.emit(event::Info{fmt::format("{} {} → {}", tr("Записани файлове:", "Files saved:"), count, folder.string())});
}

// The job runs later, once the raw message is at hand, so it must own or share all it uses. That
// is why the callers below capture the shared state by shared_ptr and the paths by value.
void start(Engine &engine, int64_t id, BodyJob job) {
    engine.runtime->spawn(fetch_body_task(*engine.runtime, engine.shared, id, std::move(job)));
}

}  // namespace

// Both names are tested because safe_file_name may change the text, and with it the ending the
// desktop would go by. The bytes are tested as well, so a program named "photo.jpg" is still
// refused.
bool launch_refused(std::string_view name, std::string_view bytes) {
    const std::string saved = safe_file_name(name);
    for (std::string_view ending : kLaunchRefusedEndings)
        if (ends_with_nocase(name, ending) || ends_with_nocase(saved, ending)) return true;
    // The first literal is split because "E" is a hexadecimal digit: written in one piece, the
    // escape would take it in as part of its own number.
    return bytes.starts_with("\x7f" "ELF") || bytes.starts_with("MZ") || bytes.starts_with("#!");
}

// Judges by the name alone, before any bytes are known. It is wider than launch_refused for a name
// without a dot: "sh" becomes ".sh" and asks, although it does not end with ".sh".
bool asks_before_opening(std::string_view name) {
    const size_t dot = name.rfind('.');
    const std::string ending = "." + ascii_lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
    return std::find(kLaunchRefusedEndings.begin(), kLaunchRefusedEndings.end(), ending) != kLaunchRefusedEndings.end();
}

std::string launch_refused_text(std::string_view name) {
    return fmt::format("{}: {}", name,
                       tr("файлове от този вид не се отварят оттук; запишете го и го проверете",
                          "files of this type are not opened from here; save it and check it first"));
}

std::string attachment_not_found_text() { return tr("Прикаченият файл не е намерен", "Attachment not found"); }

// Only looks and reserves nothing, so the name can be taken by the time the caller writes to it.
// Numbering starts at 2 because the plain name counts as the first.
fs::path unique_file_path(const fs::path &folder, std::string_view name) {
    const fs::path plain = folder / std::string(name);
    if (!entry_exists(plain)) return plain;
    for (int n = 2; n <= kMaxNumberedName; ++n) {
        fs::path candidate = folder / numbered_name(name, n);
        if (!entry_exists(candidate)) return candidate;
    }
    return plain;
}

void export_messages(Engine &engine, std::vector<int64_t> ids, fs::path folder) {
    // The notice goes out as the exports start, so that it always comes
    // before any failure of theirs.
    engine.shared->emit(event::Info{fmt::format("{} {}", tr("Износ в", "Exported to"), folder.string())});
    // Each message gets its own task, so one that fails or must first be fetched does not hold
    // back the others. The folder is copied into every job for the same reason.
    for (int64_t id : ids) {
        auto shared = engine.shared;
        start(engine, id, [shared, folder, id](const std::string &raw) {
            export_message_job(*shared, folder, id, raw);
        });
    }
}

void open_attachment(Engine &engine, int64_t id, uint64_t index, bool confirmed) {
    auto shared = engine.shared;
    start(engine, id, [shared, index, id, confirmed](const std::string &raw) {
        open_attachment_job(*shared, index, id, confirmed, raw);
    });
}

// Target and `replace` travel with the job unchanged; whether the name is free is decided at the
// moment of writing, not here.
void save_attachment(Engine &engine, int64_t id, uint64_t index, fs::path target, bool replace) {
    auto shared = engine.shared;
    start(engine, id, [shared, target = std::move(target), index, replace](const std::string &raw) {
        save_attachment_job(*shared, target, index, replace, raw);
    });
}

void save_all_attachments(Engine &engine, int64_t id, fs::path folder) {
    auto shared = engine.shared;
    start(engine, id, [shared, folder = std::move(folder)](const std::string &raw) {
        save_all_attachments_job(*shared, folder, raw);
    });
}

}  // namespace corvid
