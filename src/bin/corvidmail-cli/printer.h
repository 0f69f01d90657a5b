// The one interface through which a command prints its result: a command
// describes the result once, and the text or the JSON back end writes it.
// Each call writes one whole document (JSON) or block of lines (text), ended
// by a line break, into the output buffer; the program writes the buffer to
// standard output in one piece when the command has succeeded. A list of
// messages may instead be printed a row at a time as its rows are read
// (begin_messages, message, end_messages): the buffer then goes out in
// pieces as it fills, so that a list of any length takes no more memory
// than a piece, and the command must not fail once the list has begun.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "autoconfig/server_settings.h"
#include "bin/corvidmail-cli/args.h"
#include "bin/corvidmail-cli/format.h"
#include "store/accounts.h"
#include "store/contacts.h"
#include "store/folders.h"
#include "store/message_list.h"
#include "store/outbox.h"

namespace corvid::cli {

class Printer {
public:
    explicit Printer(std::string &out) : out_(out) {}
    virtual ~Printer() = default;
    Printer(const Printer &) = delete;
    Printer &operator=(const Printer &) = delete;

    virtual void accounts(std::span<const Account> rows) = 0;
    virtual void folders(std::span<const Folder> rows) = 0;
    // begin_messages, message for each row, end_messages.
    void messages(std::span<const MessageRow> rows);
    // A list of messages printed as its rows come: the same bytes as
    // messages() of the same rows.
    virtual void begin_messages() = 0;
    virtual void message(const MessageRow &row) = 0;
    virtual void end_messages() = 0;
    virtual void history(std::span<const HistoryEntry> rows) = 0;
    virtual void contacts(std::span<const Contact> rows) = 0;
    virtual void outbox(std::span<const OutboxItem> rows) = 0;
    // "ok" for `show`.
    virtual void shown() = 0;
    // How many messages an action changed.
    virtual void done_count(uint64_t count) = 0;
    // The summary of an import or backup.
    virtual void result_text(std::string_view text) = 0;
    // A list of stored texts (sender lists).
    virtual void lines(std::span<const std::string> texts) = 0;
    // The template now in force: its kind word and its length in bytes.
    virtual void template_kind(std::string_view kind, uint64_t bytes) = 0;
    // A message put into the outbox for the window to send.
    virtual void queued(int64_t outbox_id) = 0;
    // Server settings found by discovery.
    virtual void discovered(const ServerSettings &found) = 0;
    // The outcomes of a login test ("OK" or the failure text).
    virtual void login_results(std::string_view incoming, std::string_view outgoing) = 0;
    // The sample pop-up was shown: "OK" / {"ok": true}.
    virtual void notified() = 0;
    // A result without a text form: pretty JSON in both modes.
    void value(const Json &value);

    // Where the rows of a list printed as they come go once the buffer
    // holds a piece's worth (kPieceBytes): `emit` is given the buffer's
    // bytes, which it then no longer holds. Without it, as for every other
    // result, the buffer keeps everything.
    void send_pieces_to(std::function<void(std::string_view)> emit) { emit_ = std::move(emit); }
    static constexpr size_t kPieceBytes = 64 * 1024;

protected:
    void write_json(const Json &value);
    void write_line(std::string_view line);
    void write(std::string_view bytes) { out_ += bytes; }
    std::string &buffer() { return out_; }
    // After a row of a list printed as its rows come: the buffer goes out
    // when it holds a piece's worth.
    void row_written();

private:
    std::string &out_;
    std::function<void(std::string_view)> emit_;
};

// The back end of the output mode, writing into `out`.
std::unique_ptr<Printer> make_printer(OutputMode mode, std::string &out);

}  // namespace corvid::cli
