// The POP3 download pass: folders, listing, the first-pass cut, storing each
// message with its unique id under one transaction, junk filing, deletion on
// the server and the pass's events.
#include "engine/pop3_download.h"

#include <fmt/format.h>

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "engine/header_store.h"
#include "mime/header_summary.h"
#include "mime/spam.h"
#include "pop3/session.h"
#include "store/contacts.h"
#include "store/folders.h"
#include "store/junk.h"
#include "store/log.h"
#include "store/messages.h"
#include "store/ops.h"
#include "store/sender_lists.h"

namespace corvid {

namespace {

// The spam test reads no further into a message than this.
constexpr size_t kSpamTestBytes = 65'536;
// How long the server may take to close the connection after QUIT.
constexpr Millis kQuitDrain{50};

Error store_failed(std::string_view reason) {
    return fail(ErrorKind::store,
                fmt::format("{}: {}", tr("Писмото не можа да се запише", "The message could not be stored"), reason));
}

// The local folders of a POP3 account, named in the current language; the
// INBOX's id.
Result<int64_t> ensure_folders(const EngineShared &shared, int64_t account_id) {
    int64_t inbox = 0;
    {
        DbLock db = shared.db->lock();
        auto id = upsert_folder(db, account_id, "INBOX", "INBOX", "/", "inbox", false);
        if (!id) return store_failed(id.error());
        inbox = *id;
    }
    DbLock db = shared.db->lock();
    // Only the INBOX receives mail in this pass; the other two serve the rest
    // of the program, which copes when they are missing.
    (void)upsert_folder(db, account_id, "Sent", tr("Изпратени", "Sent"), "/", "sent", false);
    (void)upsert_folder(db, account_id, "Trash", tr("Кошче", "Trash"), "/", "trash", false);
    return inbox;
}

// Records the UIDLs of a first pass's older messages as taken, all or none.
Result<void> pass_over(const EngineShared &shared, int64_t account_id, std::span<const UidlEntry> entries) {
    if (entries.empty()) return ok();
    DbLock db = shared.db->lock();
    if (auto begun = db->exec("BEGIN IMMEDIATE"); !begun) return store_failed(begun.error());
    for (const UidlEntry &entry : entries) {
        if (auto marked = mark_pop_seen(db, account_id, entry.uid); !marked) {
            (void)db->exec("ROLLBACK");
            return store_failed(marked.error());
        }
    }
    if (auto committed = db->exec("COMMIT"); !committed) {
        (void)db->exec("ROLLBACK");
        return store_failed(committed.error());
    }
    return ok();
}

// What became of one downloaded message.
struct Stored {
    // Stored now; false when another run (the companion's, say) took its
    // UIDL meanwhile, so the message is in the store already.
    bool inserted = false;
    int64_t id = 0;
    bool junk = false;
};

// Stores one message and records its UIDL as taken, in one transaction: the
// UIDL is recorded exactly when the message is in the store. The write lock
// is taken at the start, so the INBOX's highest uid and the seen list are
// read as no other writer can change them before the insert.
Result<Stored> store_message(const EngineShared &shared, const Account &account, int64_t inbox,
                             const std::string &uidl, const std::string &raw, const HeaderSummary &summary,
                             bool spam) {
    DbLock db = shared.db->lock();
    if (auto begun = db->exec("BEGIN IMMEDIATE"); !begun) return store_failed(begun.error());
    auto abandon = [&db](std::string_view reason) {
        (void)db->exec("ROLLBACK");
        return store_failed(reason);
    };

    Stored out;
    if (!is_pop_seen(db, account.id, uidl)) {
        MessageSummary m = message_summary_from(summary);
        m.uid = max_uid(db, inbox) + 1;
        m.size = static_cast<int64_t>(raw.size());
        m.seen = m.flagged = m.answered = false;
        // A duplicate uid here means the message was not stored: a failure
        // like any other, never "already there".
        auto id = insert_message(db, account.id, inbox, m, raw);
        if (!id) return abandon(id.error());
        out.inserted = true;
        out.id = *id;
        out.junk = is_blocked_sender(db, m.from_addr) || spam;
        // The first address is the sender's only when the message has a From
        // field. A count that cannot be written costs only the count.
        if (!m.from_addr.empty() && !summary.addresses.empty())
            (void)note_contact_use(db, summary.addresses[0].first, summary.addresses[0].second, 1);
        if (auto marked = mark_pop_seen(db, account.id, uidl); !marked) return abandon(marked.error());
    }
    if (auto committed = db->exec("COMMIT"); !committed) return abandon(committed.error());
    return out;
}

std::string size_text(size_t bytes) {
    constexpr size_t kMiB = 1024 * 1024;
    if (bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
    return fmt::format("{} B", bytes);
}

// Reads what the server still sends after QUIT until it closes, briefly.
asio::awaitable<void> drain_after_quit(Pop3Session &session) {
    const auto deadline = Clock::now() + kQuitDrain;
    for (;;) {
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left.count() <= 0) co_return;
        auto got = co_await session.buffer().fill(session.stream(), left);
        if (!got) co_return;
        session.buffer().consume(session.buffer().data().size());
    }
}

asio::awaitable<void> quit(Pop3Session &session) {
    (void)co_await pop3_command(session, "QUIT");
    co_await drain_after_quit(session);
}

// A new connection for the rest of a pass whose connection was closed, with
// its listing's message numbers by unique id. The messages the pass stored
// and marked deleted are marked again: the server removes them only at QUIT,
// which the closed connection never sent.
struct Reopened {
    Pop3Session session;
    std::unordered_map<std::string, uint32_t> numbers;
};
asio::awaitable<Result<Reopened>> reopen(const Account &account, const std::vector<std::string> &deleted) {
    CORVID_CO_TRY(Pop3Session session, co_await pop3_connect(account));
    CORVID_CO_TRY(const std::vector<UidlEntry> listing, co_await pop3_uidl(session));
    std::unordered_map<std::string, uint32_t> numbers;
    for (const UidlEntry &e : listing) numbers.try_emplace(e.uid, e.number);
    for (const std::string &uid : deleted)
        if (const auto it = numbers.find(uid); it != numbers.end())
            (void)co_await pop3_command(session, fmt::format("DELE {}", it->second));
    co_return Reopened{std::move(session), std::move(numbers)};
}

}  // namespace

asio::awaitable<Result<void>> sync_pop3_account(std::shared_ptr<EngineShared> shared, Account account,
                                                size_t max_message) {
    CORVID_CO_TRY(const int64_t inbox, ensure_folders(*shared, account.id));

    std::optional<Pop3Session> session;
    {
        CORVID_CO_TRY(Pop3Session opened, co_await pop3_connect(account));
        session.emplace(std::move(opened));
    }
    CORVID_CO_TRY(const std::vector<UidlEntry> listing, co_await pop3_uidl(*session));

    // The seen list decides both what is new and whether this is the first
    // pass; a list that can't be read ends the pass rather than counting as
    // empty, which would take the newest messages all over again.
    std::unordered_set<std::string> seen;
    {
        DbLock db = shared->db->lock();
        auto loaded = load_pop_seen(db, account.id);
        if (!loaded) co_return store_failed(loaded.error());
        seen = std::move(*loaded);
    }
    const bool first_pass = seen.empty();
    const Settings settings = shared->settings ? shared->settings->get() : Settings{};

    std::vector<UidlEntry> fresh;
    for (const UidlEntry &entry : listing)
        if (!seen.contains(entry.uid)) fresh.push_back(entry);
    // Two lines of a listing with one id name one message; it is taken once.
    {
        std::unordered_set<std::string> listed;
        std::erase_if(fresh, [&listed](const UidlEntry &e) { return !listed.insert(e.uid).second; });
    }
    const size_t skip = first_pass && fresh.size() > settings.initial_count ? fresh.size() - settings.initial_count : 0;
    CORVID_CO_TRY_VOID(pass_over(*shared, account.id, std::span(fresh).first(skip)));

    std::vector<NewMailEntry> new_mail;
    std::vector<int64_t> junk;
    // Messages stored in this pass and marked deleted on the server. The
    // server removes them only at QUIT, so when a connection ends without
    // one they are marked again on the next.
    std::vector<std::string> deleted;
    for (size_t i = skip; i < fresh.size(); ++i) {
        UidlEntry entry = fresh[i];
        if (!session) {
            // The connection was closed on an answer over the bound: the
            // pass goes on with the messages of its first listing (no more,
            // so it ends however often that happens) on a new one, where
            // they may have other numbers.
            CORVID_CO_TRY(Reopened reopened, co_await reopen(account, deleted));
            session.emplace(std::move(reopened.session));
            for (size_t j = i; j < fresh.size(); ++j) {
                const auto it = reopened.numbers.find(fresh[j].uid);
                fresh[j].number = it == reopened.numbers.end() ? 0 : it->second;  // 0: gone meanwhile
            }
            entry = fresh[i];
        }
        if (entry.number == 0) continue;
        const std::string retr = fmt::format("RETR {}", entry.number);
        auto status = co_await pop3_command(*session, retr);
        // A refused RETR skips the message until the next pass; a failed
        // write or read ends this one.
        if (!status && status.kind() == ErrorKind::protocol) continue;
        if (!status) co_return std::move(status).take_error();
        auto raw = co_await pop3_read_long(*session, max_message);
        if (!raw && raw.kind() == ErrorKind::too_large) {
            // Reported once and left on the server, and not asked for again.
            // The rest of the answer was not read, so the connection is gone.
            session.reset();
            const std::string text = fmt::format(
                "{} {} ({}): {} {}",
                tr("Писмото на сървъра е твърде голямо за изтегляне и остава там:",
                   "The message on the server is too large to download and was left there:"),
                entry.number, entry.uid, tr("повече от", "more than"), size_text(max_message));
            write_log(fmt::format("sync {}: {}", account.email, text));
            shared->emit(event::Error{text});
            DbLock db = shared->db->lock();
            if (auto marked = mark_pop_seen(db, account.id, entry.uid); !marked)
                co_return store_failed(marked.error());
            continue;
        }
        if (!raw) co_return std::move(raw).take_error();

        const HeaderSummary summary = summarize_message(*raw);
        const bool spam = settings.spam_filter &&
                          looks_like_spam(std::string_view(*raw).substr(0, kSpamTestBytes), summary.subject);
        auto stored = store_message(*shared, account, inbox, entry.uid, *raw, summary, spam);
        if (!stored) {
            // The message stays on the server and untaken, for the next
            // pass; QUIT makes the deletions of the ones stored before
            // take effect.
            co_await quit(*session);
            co_return std::move(stored).take_error();
        }
        if (stored->inserted && stored->junk) {
            junk.push_back(stored->id);
        } else if (stored->inserted && !first_pass) {
            const std::string &sender = summary.from_name.empty() ? summary.from_addr : summary.from_name;
            new_mail.push_back({sender, summary.subject, stored->id});
        }
        if (!account.pop_keep) {
            (void)co_await pop3_command(*session, fmt::format("DELE {}", entry.number));
            deleted.push_back(entry.uid);
        }
        if (i % 20 == 0) shared->emit(event::MessagesChanged{});
    }

    // A pass whose last answer was over the bound connects once more, so
    // that the deletions before it take effect.
    if (!session && !deleted.empty()) {
        CORVID_CO_TRY(Reopened reopened, co_await reopen(account, deleted));
        session.emplace(std::move(reopened.session));
    }
    if (session) co_await quit(*session);
    announce_new_mail(*shared, account, new_mail);
    if (!junk.empty()) (void)move_to_junk(*shared->db, junk);
    shared->emit(event::FoldersChanged{});
    co_return ok();
}

}  // namespace corvid
