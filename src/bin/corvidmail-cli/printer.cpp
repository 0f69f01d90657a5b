// The text and JSON back ends of the companion's printer. Text lines are
// Bulgarian and fixed-width (widths count Unicode scalar values); every text
// that came from mail or the store passes through plain_text first.
#include "bin/corvidmail-cli/printer.h"

#include <string>

#include "bin/corvidmail-cli/records.h"

namespace corvid::cli {
namespace {

// Turns command results into JSON or aligned text, appended to a string that the caller owns.
// make_printer picks the back end, and most calls build one complete value or block and pass it to
// write_json or write_line. Message lists can instead grow row by row: begin_messages resets a
// counter, message appends a row and calls row_written, and end_messages closes the list.
// row_written may hand the buffer on and empty it between rows, so code here must not rely on
// earlier output still being in the buffer.
std::string number(int64_t n) { return std::to_string(n); }

// "host:port security" of one server.
std::string server_text(const std::string &host, uint16_t port, Security sec) {
    return host + ":" + number(port) + " " + security_text(sec);
}

// Builds a Json value for each result and lets write_json lay it out, except for message lists,
// whose brackets, commas and indentation are put together by hand so that a long list never has to
// exist as one value.
class JsonPrinter final : public Printer {
public:
    using Printer::Printer;

    void accounts(std::span<const Account> rows) override { write_json(json_array(account_json(rows))); }
    void folders(std::span<const Folder> rows) override { write_json(json_array(folder_json(rows))); }
    // The array written as pretty_json writes it, a record at a time: each
    // record's lines one level in (a string holds no line break), a comma
    // line between records.
    void begin_messages() override { listed_ = 0; }
    void message(const MessageRow &row) override {
        // The counter, not the buffer, tells whether this is the first row, because row_written
        // may have emptied the buffer since. The separator goes before a row, so the last row is
        // never followed by a comma.
        write(listed_++ == 0 ? "[\n  " : ",\n  ");
        const std::string record = pretty_json(message_record(row));
        std::string &out = buffer();
        // pretty_json lays the record out as if it stood alone, so two blanks are added after each
        // of its line breaks; the first line got its blanks with the separator. A record of the
        // lines "{", "  "id": 7" and "}" ends up with its member four blanks in and its closing
        // brace two blanks in.
        for (size_t at = 0; at < record.size();) {
            const size_t end = record.find('\n', at);
            // The record's last line has no line break; the next separator or end_messages
            // supplies it.
            if (end == std::string::npos) {
                out.append(record, at, std::string::npos);
                break;
            }
            out.append(record, at, end + 1 - at);
            out += "  ";
            at = end + 1;
        }
        row_written();
    }
    // With no rows the opening bracket was never written, so the whole empty array is written
    // here.
    void end_messages() override { write(listed_ == 0 ? "[]\n" : "\n]\n"); }
    void history(std::span<const HistoryEntry> rows) override { write_json(json_array(history_json(rows))); }
    void contacts(std::span<const Contact> rows) override { write_json(json_array(contact_json(rows))); }
    void outbox(std::span<const OutboxItem> rows) override { write_json(json_array(outbox_json(rows))); }
    void shown() override { write_json(Json{{"ok", true}}); }
    void notified() override { write_json(Json{{"ok", true}}); }
    void done_count(uint64_t count) override { write_json(Json{{"count", count}, {"ok", true}}); }
    void result_text(std::string_view text) override { write_json(Json{{"ok", true}, {"result", text}}); }
    void lines(std::span<const std::string> texts) override {
        write_json(Json(std::vector<std::string>(texts.begin(), texts.end())));
    }
    void template_kind(std::string_view kind, uint64_t bytes) override {
        write_json(Json{{"bytes", bytes}, {"template", kind}});
    }
    void queued(int64_t outbox_id) override { write_json(Json{{"ok", true}, {"queued", outbox_id}}); }
    void discovered(const ServerSettings &found) override {
        write_json(Json{{"incoming", server_text(found.in_host, found.in_port, found.in_sec)},
                        {"kind", found.pop3 ? "pop3" : "imap"},
                        {"ok", true},
                        {"outgoing", server_text(found.out_host, found.out_port, found.out_sec)},
                        {"source", found.source},
                        {"username", found.username}});
    }
    void login_results(std::string_view incoming, std::string_view outgoing) override {
        write_json(Json{{"imap", incoming}, {"smtp", outgoing}});
    }

private:
    size_t listed_ = 0;  // records of the list being printed
};

// Lays results out as columns. align_left and align_right only pad, so a longer value pushes the
// rest of its line to the right, while fit also cuts; free text such as a subject therefore stands
// last.
class TextPrinter final : public Printer {
public:
    using Printer::Printer;

    void accounts(std::span<const Account> rows) override {
        // The last column shows the stored error when there is one and the time of the last sync
        // otherwise.
        write_joined(rows, [](const Account &a) {
            return align_right(number(a.id), 3) + "  " + align_left(plain_text(a.email), 30) + " " +
                   align_left(account_kind_text(a.kind), 6) + " " +
                   (a.last_error.empty() ? local_time_text(a.last_sync) : plain_text(a.last_error));
        });
    }

    void folders(std::span<const Folder> rows) override {
        write_joined(rows, [](const Folder &f) {
            std::string name;
            // The check is needed for the loop to end: searching for an empty delimiter succeeds
            // at the same position each time. Each delimiter in the path adds two blanks, so
            // "A/B/C" with "/" is indented by four.
            if (!f.delim.empty()) {
                for (size_t at = f.path.find(f.delim); at != std::string::npos;
                     at = f.path.find(f.delim, at + f.delim.size()))
                    name += "  ";
            }
            name += plain_text(folder_json_name(f));
            return align_right(number(f.id), 5) + "  [" + number(f.account_id) + "] " + align_left(name, 40) + " " +
                   align_right(number(f.unread), 6) + " / " + number(f.total);
        });
    }

    // One line per row, then an empty line; a line of its own for no row.
    void begin_messages() override { listed_ = 0; }
    void message(const MessageRow &m) override {
        ++listed_;
        write(align_right(number(m.id), 7) + " " + local_time_text(m.date) + " ");
        // Unread and flagged marks each take one character, a blank when unset, so the sender
        // column starts at the same place either way.
        write(m.seen ? " " : "\u25CF");
        write(m.flagged ? "\u2691" : " ");
        write(" " + fit(plain_text(m.from_name.empty() ? m.from_addr : m.from_name), 26) + " " + plain_text(m.subject) +
              "\n");
        row_written();
    }
    void end_messages() override { write_line(listed_ == 0 ? "(няма писма)" : ""); }

    void history(std::span<const HistoryEntry> rows) override {
        write_joined(rows, [](const HistoryEntry &h) {
            return align_right(number(h.id), 7) + " " + local_time_text(h.date) + " " +
                   fit(plain_text(h.from_addr), 28) + " " + plain_text(h.subject);
        });
    }

    void contacts(std::span<const Contact> rows) override {
        write_joined(rows, [](const Contact &c) {
            return align_left(plain_text(c.email), 36) + " " + plain_text(c.name);
        });
    }

    void outbox(std::span<const OutboxItem> rows) override {
        write_joined(rows, [](const OutboxItem &o) {
            return align_right(number(o.id), 5) + " " + align_left(plain_text(o.state), 8) + " " +
                   local_time_text(o.send_at) + " " + plain_text(o.subject) + " \u2192 " + plain_text(o.env_to) + " " +
                   plain_text(shown_error(o.error));
        });
    }

    void shown() override { write_line("Показано в програмата"); }
    void notified() override { write_line("OK"); }
    void done_count(uint64_t count) override { write_line("Готово: " + std::to_string(count) + " писма"); }
    // Written as given, without plain_text: cmd_sync passes several lines joined by line breaks,
    // which plain_text would turn into blanks.
    void result_text(std::string_view text) override { write_line(text); }
    void lines(std::span<const std::string> texts) override {
        write_joined(texts, [](const std::string &t) { return plain_text(t); });
    }
    void template_kind(std::string_view kind, uint64_t) override { write_line("Шаблон: " + std::string(kind)); }
    void queued(int64_t outbox_id) override {
        write_line("В опашката (№" + number(outbox_id) + ") — програмата ще го изпрати.");
    }
    void discovered(const ServerSettings &found) override {
        // Host names and the source come from the network.
        write_line(std::string(found.pop3 ? "pop3" : "imap") + " " +
                   plain_text(server_text(found.in_host, found.in_port, found.in_sec)) + " | SMTP " +
                   plain_text(server_text(found.out_host, found.out_port, found.out_sec)) + " | " +
                   plain_text(found.source));
    }
    void login_results(std::string_view incoming, std::string_view outgoing) override {
        // Failure texts may quote what a server said.
        write_line("IMAP: " + plain_text(incoming) + "\nSMTP: " + plain_text(outgoing));
    }

private:
    size_t listed_ = 0;  // lines of the list being printed

    // One line per row, joined by line breaks; an empty list gives one empty line.
    template <class Row, class Line>
    void write_joined(std::span<const Row> rows, Line line) {
        std::string block;
        for (size_t i = 0; i < rows.size(); ++i) {
            // Breaks go only between rows, since write_line adds the final one: three rows give
            // three line breaks.
            if (i > 0) block += '\n';
            block += line(rows[i]);
        }
        write_line(block);
    }
};

}  // namespace

// Goes through the same three calls as a list printed row by row, which keeps the output of both
// ways identical.
void Printer::messages(std::span<const MessageRow> rows) {
    begin_messages();
    for (const MessageRow &row : rows) message(row);
    end_messages();
}

void Printer::row_written() {
    // The size is checked after a complete row, so a piece can exceed kPieceBytes: with 65,500
    // bytes held, a 300-byte row makes a piece of 65,800. Whatever stays below the limit, along
    // with the list's closing text, remains in the buffer for the caller to write.
    if (!emit_ || out_.size() < kPieceBytes) return;
    // The callback gets a view of the buffer itself, so it must finish with the bytes before it
    // returns; the next line clears them.
    emit_(out_);
    out_.clear();
}

void Printer::value(const Json &value) { write_json(value); }

void Printer::write_json(const Json &value) { write_line(pretty_json(value)); }

void Printer::write_line(std::string_view line) {
    out_ += line;
    out_ += '\n';
}

// The printer keeps a reference to `out`, so that string must outlive it. Any mode other than Json
// gets the text back end.
std::unique_ptr<Printer> make_printer(OutputMode mode, std::string &out) {
    if (mode == OutputMode::Json) return std::make_unique<JsonPrinter>(out);
    return std::make_unique<TextPrinter>(out);
}

}  // namespace corvid::cli
