// Covers the sending queue and drafts: the queued item and its due time with
// the undo delay or a chosen time, contact counts, refused input that writes
// nothing, taking a message back before and after the sender took it,
// retrying and deleting outbox items, and autosaves that arrive after their
// draft was queued or discarded.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "base/text.h"
#include "base/time.h"
#include "engine/send_queue.h"
#include "store/contacts.h"
#include "store/outbox.h"
#include "support/engine_store_fixture.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

// One event as a short text: the notice texts, the other kinds by name.
std::string describe_event(const EngineEvent &e) {
    // The texts go straight into exact comparisons, so a notice with other wording, or an extra
    // event, fails the test with a readable difference instead of a bare variant index.
    if (const auto *info = std::get_if<event::Info>(&e)) return "Info " + info->text;
    if (const auto *error = std::get_if<event::Error>(&e)) return "Error " + error->text;
    // Both numbers are part of the text: tests build the expected line from the outbox id and the
    // deadline, for example "Queued 4 0" for item 4 without an undo bar.
    if (const auto *queued = std::get_if<event::Queued>(&e))
        return fmt::format("Queued {} {}", queued->outbox_id, queued->undo_deadline);
    if (const auto *open = std::get_if<event::OpenDraft>(&e)) return fmt::format("OpenDraft {}", open->draft.id);
    if (std::holds_alternative<event::FoldersChanged>(e)) return "FoldersChanged";
    // Kinds not named above still give a distinct text, "#" and the variant index, so an
    // unexpected event shows up in a comparison rather than being passed over.
    return "#" + std::to_string(e.index());
}

// Fixture with one sending account. The tests act on the engine, then look at two results: the
// rows in the database and the events. Reading the events also empties them, so each check sees
// just what happened since the last one, and a test discards the events of its preparations before
// the step it is about.
class SendQueue : public test::EngineStoreTest {
protected:
    // The base set-up comes first because account() needs the store it opens. English is switched
    // on since the expected notices are compared word for word.
    void SetUp() override {
        EngineStoreTest::SetUp();
        set_english(true);
        sender_ = account(AccountKind::Imap, "me@corvid.bg");
    }
    // The language is not part of the fixture's store, so it is set back here; otherwise later
    // tests would run with English texts.
    void TearDown() override { set_english(false); }

    // The double space and the tab in the subject are deliberate: they show whether queueing
    // tidies up what the user typed.
    Draft draft(std::string to = "ann@friends.org") {
        Draft d;
        d.account_id = sender_.id;
        d.to = std::move(to);
        d.subject = "Plans  for\tMonday";
        d.body = "See you.";
        return d;
    }
    // The draft stored as the autosave stores it.
    Draft stored(Draft d) {
        // A failed store turns into id 0, which the next line reports. That check does not stop
        // the test, so the draft is still returned.
        d.id = store_draft(engine(), d).value_or(0);
        EXPECT_GT(d.id, 0);
        return d;
    }
    // Takes the pending events with it: a second call right after the first returns an empty list.
    std::vector<std::string> told() {
        std::vector<std::string> out;
        for (const auto &e : events()) out.push_back(describe_event(e));
        return out;
    }
    // Without a WHERE clause this is meaningful just while the outbox holds a single row, which is
    // why loops over cases empty the table first.
    int64_t only_outbox_id() { return number("SELECT id FROM outbox"); }
    std::string outbox_text(const char *column, int64_t id) {
        // A column name cannot be a bound parameter, so it is formatted into the statement; the id
        // is bound. "(none)" tells a missing row from a column holding empty text.
        return query_text(db(), fmt::format("SELECT {} FROM outbox WHERE id=?", column), id).value_or("(none)");
    }
    // An address without a contact row gives -1, which differs from a contact with no uses.
    int64_t uses(std::string_view address) { return number("SELECT uses FROM contacts WHERE email=?", address); }
    // Replaces the settings as a whole: everything but the undo delay goes back to its default.
    void set_undo_secs(uint32_t secs) {
        Settings s;
        s.undo_secs = secs;
        shared().settings->set(s);
    }

    Account sender_;
};

TEST_F(SendQueue, QueuedItemIsDueAfterTheUndoDelayOrAtTheChosenTime) {
    struct Case {
        const char *name;
        uint32_t undo_secs;
        std::optional<int64_t> chosen;  // relative to now
        int64_t due;                    // relative to now
        // Whether the Queued event carries the due time as its deadline. With a chosen time it
        // carries 0 instead, even if that time has already passed.
        bool undo_bar;
    };
    const Case cases[] = {
        {"send now", 10, std::nullopt, 10, true},
        {"no undo delay", 0, std::nullopt, 0, true},
        {"later", 10, 3600, 3600, false},
        {"chosen time already past", 10, -120, -120, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves the new item as the single row, as only_outbox_id() needs.
        sql("DELETE FROM outbox");
        set_undo_secs(c.undo_secs);
        // The job reads the clock itself, so its reading is bracketed. With a delay of 10, before
        // = 1000 and after = 1001, send_at may be 1010 or 1011. A chosen time has no such slack
        // and must match exactly.
        const int64_t before = now_unix();
        std::optional<int64_t> chosen;
        if (c.chosen) chosen = before + *c.chosen;
        queue_message_job(engine().shared, draft(), chosen);
        const int64_t after = now_unix();

        const int64_t id = only_outbox_id();
        ASSERT_GT(id, 0);
        const int64_t send_at = number("SELECT send_at FROM outbox WHERE id=?", id);
        if (chosen) {
            EXPECT_EQ(send_at, *chosen) << "a chosen time is kept as given";
        } else {
            EXPECT_GE(send_at, before + c.due);
            EXPECT_LE(send_at, after + c.due);
        }
        EXPECT_EQ(told(), (std::vector<std::string>{fmt::format("Queued {} {}", id, c.undo_bar ? send_at : 0),
                                                    "FoldersChanged"}));
    }
}

TEST_F(SendQueue, QueuedItemHoldsTheMessageEnvelopeAndDraftForTheSender) {
    // A semicolon separates the recipients here; the header checked below has a comma in its
    // place.
    Draft d = draft("Ann <ann@friends.org>; bob@work.com");
    // The comma inside the quotes belongs to the name. Splitting there would put a broken address
    // into the envelope.
    d.cc = "\"Lee, C.\" <lee@work.com>";
    d.bcc = "boss@work.com";
    d = stored(d);
    // A second stored draft, to catch a delete that reaches further than the queued one.
    const Draft other = stored(draft("x@y.org"));
    queue_message_job(engine().shared, d, std::nullopt);

    const int64_t id = only_outbox_id();
    EXPECT_EQ(outbox_text("state", id), "queued");
    EXPECT_EQ(number("SELECT account_id FROM outbox WHERE id=?", id), sender_.id);
    EXPECT_EQ(outbox_text("env_from", id), "me@corvid.bg");
    // Bare addresses without names, in the order To, Cc, Bcc.
    EXPECT_EQ(outbox_text("env_to", id), "ann@friends.org,bob@work.com,lee@work.com,boss@work.com");
    EXPECT_EQ(outbox_text("subject", id), "Plans  for\tMonday") << "the subject as typed";
    // One sum covers both counters of a fresh item.
    EXPECT_EQ(number("SELECT attempts + copied FROM outbox WHERE id=?", id), 0);
    EXPECT_EQ(outbox_text("error", id), "");
    auto raw = query_text(db(), "SELECT CAST(raw AS TEXT) FROM outbox WHERE id=?", id).value_or("");
    // The leading line break ties the match to the start of a header line, so "To:" inside another
    // header would not count.
    EXPECT_NE(raw.find("\r\nTo: Ann <ann@friends.org>, bob@work.com\r\n"), std::string::npos) << raw;
    EXPECT_EQ(raw.find("boss@work.com"), std::string::npos) << "Bcc travels only in the envelope";

    auto kept = read_draft_json(outbox_text("draft", id));
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ(kept->to, d.to);
    EXPECT_EQ(kept->bcc, d.bcc);
    EXPECT_EQ(kept->id, d.id);

    EXPECT_EQ(number("SELECT COUNT(*) FROM drafts WHERE id=?", d.id), 0) << "the queued draft is gone";
    EXPECT_EQ(number("SELECT COUNT(*) FROM drafts WHERE id=?", other.id), 1) << "only that one";
}

// Mentions are counted, not distinct people: Ann stands in To and, in capitals, in Bcc, which
// makes 3 + 3 = 6 on one contact row. The name from To survives the later mention without one.
TEST_F(SendQueue, EachRecipientGainsThreeUsesPerMention) {
    Draft d = draft("Ann <ann@friends.org>, bob@work.com");
    d.bcc = "ANN@friends.org";
    queue_message_job(engine().shared, d, std::nullopt);
    EXPECT_EQ(uses("ann@friends.org"), 6) << "named in To and in Bcc";
    EXPECT_EQ(uses("bob@work.com"), 3);
    EXPECT_EQ(query_text(db(), "SELECT name FROM contacts WHERE email='ann@friends.org'"), "Ann");
    EXPECT_EQ(uses("me@corvid.bg"), -1) << "the sender is no recipient";

    // A draft never stored is queued without touching any stored draft.
    const Draft kept = stored(draft("x@y.org"));
    queue_message_job(engine().shared, draft(), std::nullopt);
    EXPECT_EQ(number("SELECT COUNT(*) FROM outbox"), 2);
    EXPECT_EQ(number("SELECT COUNT(*) FROM drafts WHERE id=?", kept.id), 1);
}

TEST_F(SendQueue, RefusedInputTellsWhyAndWritesNothing) {
    struct Case {
        const char *name;
        // Needs a marker of its own because 0 and 9999 are themselves cases: no account, and one
        // that does not exist.
        int64_t account_id;  // -1: the sending account
        const char *to;
        const char *attachment;
        // Null where just the attachment's path is looked for in the notice, not its full wording.
        const char *error;
    };
    const Case cases[] = {
        {"no account chosen", 0, "ann@friends.org", nullptr, "Choose a sending account"},
        {"account gone", 9999, "ann@friends.org", nullptr, "Choose a sending account"},
        {"no recipient", -1, " , ", nullptr, "No recipient"},
        {"invalid address", -1, "ann@friends.org, bob@", nullptr, "bob@: Missing domain or user"},
        {"missing attachment", -1, "ann@friends.org", "/nonexistent/plan.pdf", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Draft d = draft(c.to);
        d.account_id = c.account_id < 0 ? sender_.id : c.account_id;
        if (c.attachment) d.attachments.push_back(c.attachment);
        // Storing accepts a draft that queueing will refuse, so unfinished messages can be saved;
        // the refusal is then compared against this stored row.
        d = stored(d);
        const std::string before = query_text(db(), "SELECT data FROM drafts WHERE id=?", d.id).value_or("");

        queue_message_job(engine().shared, d, std::nullopt);
        auto said = told();
        // A single notice and no FoldersChanged, as nothing in the outbox changed. The test must
        // stop here on a mismatch, since said[0] is read next.
        ASSERT_EQ(said.size(), 1u);
        if (c.error) {
            EXPECT_EQ(said[0], std::string("Error ") + c.error);
        } else {
            EXPECT_NE(said[0].find("/nonexistent/plan.pdf"), std::string::npos) << said[0];
        }
        EXPECT_EQ(number("SELECT COUNT(*) FROM outbox"), 0);
        EXPECT_EQ(number("SELECT COUNT(*) FROM contacts"), 0);
        EXPECT_EQ(query_text(db(), "SELECT data FROM drafts WHERE id=?", d.id), before) << "the draft is untouched";
    }

    // The same refusal in the other language; the empty draft has no valid account and so fails on
    // that check.
    set_english(false);
    queue_message_job(engine().shared, Draft{}, std::nullopt);
    EXPECT_EQ(told(), std::vector<std::string>{"Error Избери акаунт за изпращане"});
}

TEST_F(SendQueue, AnItemThatCannotBeStoredKeepsTheDraft) {
    const Draft d = stored(draft());
    // The trigger makes SQLite abort the insert, standing in for a write failure that comes after
    // the input has passed its checks.
    sql("CREATE TRIGGER full_disk BEFORE INSERT ON outbox BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    queue_message_job(engine().shared, d, std::nullopt);
    EXPECT_EQ(told(), std::vector<std::string>{
                          "Error The message could not be put in the Outbox; the draft is kept."});
    EXPECT_EQ(number("SELECT COUNT(*) FROM drafts WHERE id=?", d.id), 1) << "the message would be lost";
    EXPECT_EQ(number("SELECT COUNT(*) FROM contacts"), 0);
}

TEST_F(SendQueue, TakingBackWorksUntilTheSenderTakesTheItem) {
    struct Case {
        const char *state;  // where the item is when Edit or Undo comes
        bool taken_back;
    };
    const Case cases[] = {
        {"queued", true}, {"error", true}, {"sending", false}, {"sent", false}, {"gone", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        sql("DELETE FROM outbox");
        const Draft d = stored(draft());
        queue_message_job(engine().shared, d, std::nullopt);
        (void)events();
        const int64_t id = only_outbox_id();
        const std::string state = c.state;
        // This state is reached through the claim itself rather than by writing the column, so the
        // test covers the handover between claiming and taking back.
        if (state == "sending") {
            ASSERT_TRUE(claim_outbox_item(db(), id));
        }
        if (state == "sent" || state == "error") set_outbox_state(db(), id, state, "", std::nullopt);
        if (state == "gone") sql("DELETE FROM outbox");

        edit_queued_message(engine(), id);
        auto got = events();
        // Both outcomes give two events, the answer first and then the reload of the folders; the
        // reload comes even when nothing was taken back.
        ASSERT_EQ(got.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<event::FoldersChanged>(got[1]));
        if (c.taken_back) {
            const auto *open = std::get_if<event::OpenDraft>(&got[0]);
            ASSERT_NE(open, nullptr) << describe_event(got[0]);
            EXPECT_EQ(open->draft, d) << "the draft as it was queued";
            EXPECT_EQ(number("SELECT COUNT(*) FROM outbox"), 0);
        } else {
            EXPECT_EQ(describe_event(got[0]), "Info The message has already been sent.");
            // A deleted item has no row left whose state could be compared.
            if (state != "gone") {
                EXPECT_EQ(outbox_text("state", id), state) << "the sender's item is left alone";
            }
        }
    }
}

TEST_F(SendQueue, AnItemWhoseDraftDoesNotReadStaysInTheOutbox) {
    queue_message_job(engine().shared, draft(), std::nullopt);
    (void)events();
    const int64_t id = only_outbox_id();
    // The closing brace is missing, so the JSON does not parse. Removing the row before reading
    // the draft would lose the message.
    sql("UPDATE outbox SET draft='{\"id\":0'");
    edit_queued_message(engine(), id);
    auto said = told();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0], "Error The message in the Outbox cannot be opened for editing; it stays as it was.");
    EXPECT_EQ(said[1], "FoldersChanged");
    EXPECT_EQ(outbox_text("state", id), "queued") << "still sendable, not lost";
}

TEST_F(SendQueue, RetryAndDeleteByState) {
    struct Case {
        const char *state;
        const char *after_retry;
        bool deletable;
    };
    const Case cases[] = {
        {"queued", "queued", true},
        {"sending", "sending", false},
        {"sent", "sent", true},
        {"error", "queued", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        sql("DELETE FROM outbox");
        // Due in an hour, so that a retry which moves the due time to now can be told from one
        // that leaves it alone.
        queue_message_job(engine().shared, draft(), now_unix() + 3600);
        const int64_t id = only_outbox_id();
        sql("UPDATE outbox SET attempts=2");
        // Every state gets the same error text, which shows that a retry clears it for a failed
        // item and leaves it on the others.
        ASSERT_TRUE(exec_sql(db(), "UPDATE outbox SET state=?, error=? WHERE id=?", c.state, "451 busy", id).ok());
        (void)events();

        const int64_t before = now_unix();
        retry_outbox(engine(), id);
        EXPECT_EQ(told(), std::vector<std::string>{"FoldersChanged"});
        EXPECT_EQ(outbox_text("state", id), c.after_retry);
        EXPECT_EQ(number("SELECT attempts FROM outbox WHERE id=?", id), 2) << "a retry is no attempt";
        const bool retried = std::string(c.state) == "error";
        EXPECT_EQ(outbox_text("error", id), retried ? "" : "451 busy");
        if (retried) {
            // One second of slack for the clock moving on between the two readings; an unchanged
            // due time would be about 3600 too high.
            EXPECT_LE(number("SELECT send_at FROM outbox WHERE id=?", id), before + 1) << "due now";
        }

        // The retry has already run, so the item that began as "error" is deleted as "queued".
        // Just the one being sent is refused, and FoldersChanged comes in that case too.
        delete_outbox_item(engine(), id);
        EXPECT_EQ(told(), std::vector<std::string>{"FoldersChanged"});
        EXPECT_EQ(number("SELECT COUNT(*) FROM outbox"), c.deletable ? 0 : 1);
    }
}

TEST_F(SendQueue, DraftsAreSavedUpdatedAndDiscardedQuietly) {
    Draft d = draft();
    d.id = store_draft(engine(), d).value_or(0);
    ASSERT_GT(d.id, 0);
    d.body = "Changed my mind.";
    EXPECT_EQ(store_draft(engine(), d).value_or(0), d.id) << "an update keeps the row";
    auto drafts = list_drafts(db());
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].body, "Changed my mind.");
    EXPECT_TRUE(events().empty()) << "the autosave must not reload the sidebar";

    delete_draft(engine(), d.id);
    EXPECT_EQ(told(), std::vector<std::string>{"FoldersChanged"});
    EXPECT_TRUE(list_drafts(db()).empty());

    // An autosave of the discarded draft that was still on its way.
    // Not written, and no failure: the window has nothing to report.
    EXPECT_EQ(store_draft(engine(), d).value_or(0), d.id);
    EXPECT_TRUE(list_drafts(db()).empty()) << "a discarded draft came back";

    // A new draft may get the freed row id; its own saves are written.
    Draft fresh = draft("new@friends.org");
    // If the discarded draft's id were still blocked after being handed out again, the second save
    // below would be dropped silently and the body would stay at the first version.
    fresh.id = store_draft(engine(), fresh).value_or(0);
    fresh.body = "second save";
    EXPECT_EQ(store_draft(engine(), fresh).value_or(0), fresh.id);
    drafts = list_drafts(db());
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].body, "second save");
}

TEST_F(SendQueue, ARefusedDraftWriteIsReported) {
    // Unlike the late autosave of a discarded draft, which counts as success, a write the database
    // refuses must come back as an error.
    ASSERT_TRUE(exec_sql(db(), "CREATE TRIGGER refuse BEFORE INSERT ON drafts BEGIN SELECT RAISE(ABORT,'full'); END").ok());
    const auto saved = store_draft(engine(), draft());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.kind(), ErrorKind::store);
    EXPECT_TRUE(list_drafts(db()).empty());
}

TEST_F(SendQueue, QueueingRunsOffTheCallerAndStopsTheDraftsAutosave) {
    // With a runtime in place queue_message() works in the background, so the events have to be
    // waited for instead of read at once.
    engine().runtime = std::make_unique<Runtime>();
    auto next_event = [&] {
        // The wait is bounded: a missing event gives "(nothing)" and a failed comparison after ten
        // seconds, not a hanging test.
        auto e = shared().events->wait_one(10s);
        return e ? describe_event(*e) : std::string("(nothing)");
    };

    // Queued: an autosave arriving afterwards does not bring the draft back.
    Draft d = stored(draft());
    queue_message(engine(), d);
    // The job may or may not have finished at this point; the autosave must succeed either way.
    // The one after both events covers the finished case, and the count then shows that neither
    // brought the draft back.
    EXPECT_TRUE(store_draft(engine(), d).ok());
    // Just the kind is compared, as the outbox id and the deadline are not known beforehand.
    EXPECT_EQ(next_event().substr(0, 7), "Queued ");
    EXPECT_EQ(next_event(), "FoldersChanged");
    EXPECT_TRUE(store_draft(engine(), d).ok());
    EXPECT_EQ(number("SELECT COUNT(*) FROM drafts"), 0);

    // Taken back: the compose window's autosave writes it again.
    edit_queued_message(engine(), only_outbox_id());
    EXPECT_EQ(next_event(), fmt::format("OpenDraft {}", d.id));
    EXPECT_EQ(next_event(), "FoldersChanged");
    d.body = "edited";
    EXPECT_TRUE(store_draft(engine(), d).ok());
    ASSERT_EQ(list_drafts(db()).size(), 1u);
    EXPECT_EQ(list_drafts(db())[0].body, "edited");

    // A refused queueing leaves the compose window and its autosave working.
    Draft lost = stored(draft(""));
    // The refusal comes after queue_message() has returned, so an autosave stopped for the
    // queueing has to be allowed again once the job fails. Otherwise "still writing" would never
    // reach the row.
    queue_message(engine(), lost);
    EXPECT_EQ(next_event(), "Error No recipient");
    lost.body = "still writing";
    EXPECT_TRUE(store_draft(engine(), lost).ok());
    EXPECT_EQ(query_text(db(), "SELECT data FROM drafts WHERE id=?", lost.id).value_or("").find("still writing") !=
                  std::string::npos,
              true);
    // Ends the runtime while the engine and its store still exist.
    engine().runtime.reset();
}

}  // namespace
}  // namespace corvid
