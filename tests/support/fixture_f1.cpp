// Fixture F1, written through the store's functions.
#include "support/fixture_f1.h"

#include <array>
#include <span>
#include <string>

#include "store/accounts.h"
#include "store/drafts.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/outbox.h"
#include "store/sender_lists.h"
#include "store/settings.h"

namespace corvid::test {
namespace {

// Fills a store step by step: settings, accounts, folders, inbox messages, outbox rows and drafts,
// since the later rows need the ids of the earlier ones. Two small helpers supply the fixed folder
// and account values, and seed_f1 collects the new ids in F1. The tables inside it must agree with
// the constants in the header: three rows are unseen, and three queued plus one failed outbox row
// make four pending.
Result<int64_t> folder(const DbLock &db, int64_t account, const char *path, const char *name, const char *role) {
    return upsert_folder(db, account, path, name, "/", role, false);
}

Result<int64_t> account(const DbLock &db, const char *name, const char *email, AccountKind kind, const char *host,
                        uint16_t port) {
    Account a;
    a.name = name;
    a.email = email;
    a.display_name = name;
    a.kind = kind;
    a.in_host = host;
    a.in_port = port;
    a.out_host = "smtp.example.com";
    a.out_port = 465;
    a.interval_min = 10;
    a.enabled = true;
    return save_account(db, a);
}

}  // namespace

// A failed step returns its error at once. No transaction is opened here, so rows written before
// the failure are not undone by this function.
Result<F1> seed_f1(const DbLock &db, int64_t now) {
    F1 f;
    // Loaded first so that only the two fields set below differ from what the store already gives.
    Settings settings = load_settings(db);
    settings.english = true;
    settings.offline = true;
    save_settings(db, settings);

    CORVID_TRY(auto imap, account(db, "Work", "ivan@work.example", AccountKind::Imap, "imap.work.example", 993));
    CORVID_TRY(auto pop3, account(db, "Home", "ivan@home.example", AccountKind::Pop3, "pop.home.example", 995));
    f.imap = imap, f.pop3 = pop3;
    CORVID_TRY(auto local, ensure_local_account(db));
    f.local = local;

    CORVID_TRY(auto inbox, folder(db, imap, "INBOX", "INBOX", "inbox"));
    f.imap_inbox = inbox;
    // An empty role marks an ordinary folder, here Projects, which is written before the folders
    // nested under it.
    for (auto [path, name, role] : {std::array<const char *, 3>{"Sent", "Sent", "sent"},
                                   {"Drafts", "Drafts", "drafts"},
                                   {"Trash", "Trash", "trash"},
                                   {"Junk", "Junk", "junk"},
                                   {"Projects", "Projects", ""}}) {
        CORVID_TRY(auto id, folder(db, imap, path, name, role));
        (void)id;
    }
    CORVID_TRY(auto child, folder(db, imap, "Projects/2024", "2024", ""));
    CORVID_TRY(auto grandchild, folder(db, imap, "Projects/2024/Bids", "Bids", ""));
    (void)child;
    // Bids lies two levels below Projects, through 2024.
    f.project_child = grandchild;
    CORVID_TRY(auto pop_inbox, folder(db, pop3, "INBOX", "INBOX", "inbox"));
    f.pop3_inbox = pop_inbox;
    CORVID_TRY(auto archive, folder(db, f.local, "Archive", "Archive", "archive"));
    CORVID_TRY(auto old, folder(db, f.local, "Archive/Old", "Old", ""));
    (void)archive, (void)old;

    // The rows run from newest to oldest, and their positions matter: uid counts them from 1, and
    // the pin below picks index 6, the Bank row. Inserting a row above it would pin another
    // message.
    struct Row {
        int64_t days_ago;
        const char *from_name, *from_addr, *subject;
        bool seen;
    };
    // Today twice, then yesterday, this or last week, this or last month and older.
    const Row rows[] = {
        {0, "Elena Petrova", kF1VipAddress, "Budget for the spring fair", false},
        {0, "Build robot", "ci@work.example", "Nightly build passed", false},
        {1, "Georgi Ivanov", "georgi@work.example", "Minutes of Monday's meeting", false},
        {3, "Maria Koleva", "maria@work.example", "Holiday plan", true},
        {9, "Travel desk", "travel@work.example", "Your tickets to Varna", true},
        {20, "Library", "library@city.example", "Books due next week", true},
        {45, "Bank", "notices@bank.example", "Monthly statement", true},
        {400, "Old friend", "friend@mail.example", "Photos from the trip", true},
    };
    int64_t uid = 1;
    for (const Row &r : rows) {
        MessageSummary m;
        m.uid = uid;
        m.msgid = "<f1-" + std::to_string(uid) + "@work.example>";
        m.subject = r.subject;
        m.from_name = r.from_name;
        m.from_addr = r.from_addr;
        m.to_list = "ivan@work.example";
        // The uid term sets messages of one day a minute apart, so dates strictly fall. The first
        // two get now - 60 and now - 120; the Bank row, with uid 7, gets now - 45 * 86400 - 420,
        // which is now - 3888420.
        m.date = now - r.days_ago * 86400 - static_cast<int64_t>(uid) * 60;
        m.size = 2048;
        m.seen = r.seen;
        m.snippet = std::string("About: ") + r.subject;
        ++uid;
        CORVID_TRY(auto id, insert_message(db, imap, inbox, m, std::nullopt));
        f.inbox_messages.push_back(id);
    }
    // The same constant is the sender of the first row, which is what makes that message come from
    // an important sender.
    CORVID_TRY_VOID(set_vip(db, kF1VipAddress, true));
    // The 45-day statement is pinned.
    const int64_t statement = f.inbox_messages[6];
    set_message_field(db, std::span<const int64_t>(&statement, 1), "pinned", 1);

    // Two scheduled an hour ahead, one queued again after a timeout, one
    // failed for good and one sent yesterday.
    struct Out {
        const char *subject;
        int64_t send_at;
        const char *state, *error;
    };
    const Out outbox[] = {
        {"Offer for the new hall", now + 3600, "queued", ""},
        {"Re: Holiday plan", now + 3600, "queued", ""},
        {"Invoice for May", now, "queued", "timeout"},
        {"Quarterly report", now, "error", "550 rejected"},
        {"Lunch on Friday", now - 86400, "sent", ""},
    };
    for (const Out &o : outbox) {
        // The empty line after Subject separates the headers from the body.
        const std::string raw = std::string("From: ivan@work.example\r\nTo: maria@work.example\r\nSubject: ") +
                                o.subject + "\r\n\r\nHello\r\n";
        auto id = enqueue_outbox(db, imap, raw, "ivan@work.example", "maria@work.example", o.subject, o.send_at, "");
        if (!id) return fail(ErrorKind::store, "F1: outbox row not stored");
        // The error is tested as well as the state, because the "timeout" row is still queued but
        // needs its error text stored. The first two rows skip this call; the failed and sent ones
        // take it for their state. send_at is passed again so that the row keeps its time.
        if (std::string_view(o.state) != "queued" || *o.error)
            set_outbox_state(db, *id, o.state, o.error, o.send_at);
        f.outbox.push_back(*id);
    }
    // Each pass builds a new Draft, so the second one does not carry the id of the first and
    // cannot be taken for the same draft.
    for (const char *subject : {"Notes for the report", "Draft reply to the bank"}) {
        Draft d;
        d.account_id = imap;
        d.to = "notices@bank.example";
        d.subject = subject;
        d.body = "To be finished.";
        // save_draft reports the new id through d, and an id still at zero counts as a failure
        // even when the call succeeded.
        if (!save_draft(db, d).ok() || d.id == 0) return fail(ErrorKind::store, "F1: draft not stored");
        f.drafts.push_back(d.id);
    }
    return f;
}

}  // namespace corvid::test
