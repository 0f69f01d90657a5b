// Covers the sender-list operations and the spam action: what moves to Junk
// and what stays, the notices with their counts, every worker woken, and how
// blocked, trusted and important addresses are kept.
#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include "base/text.h"
#include "engine/sender_actions.h"
#include "store/messages.h"
#include "store/sender_lists.h"
#include "support/engine_store_fixture.h"
#include "trigger_wait.h"

namespace corvid {
namespace {

using test::kFoldersChanged, test::kMessagesChanged;

using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

// Runs the sender-list operations on the fixture's engine and store, then checks them from two
// sides: the rows left in the store, and the events sent, which notices() turns into strings.
// Reading the events also takes them off the channel, so a test sees just what came since its last
// read and has to drain the channel before a step that should stay silent. The expected texts are
// English, so the language is switched for the length of each test.
class SenderActions : public test::EngineStoreTest {
protected:
    void SetUp() override {
        EngineStoreTest::SetUp();
        set_english(true);
    }
    // The language choice belongs to neither the engine nor the store, so without this it would
    // carry over into later tests.
    void TearDown() override { set_english(false); }

    // Stores a row with nothing set but its UID and sender, which is what the operations here act
    // on. A failed insert is reported but does not stop the test.
    int64_t message(const Account &owner, int64_t folder_id, int64_t uid, std::string from) {
        MessageSummary s;
        s.uid = uid;
        s.from_addr = std::move(from);
        const int64_t id = test::id_or_zero(insert_message(db(), owner.id, folder_id, s, std::nullopt));
        EXPECT_GT(id, 0);
        return id;
    }

    // Gives 0 for a message that no longer exists, so a deleted message fails a comparison with a
    // real folder id instead of passing as moved.
    int64_t folder_of(int64_t id) {
        auto where = message_location(db(), id);
        return where ? where->folder_id : 0;
    }

    // The events sent, as the notice text or the event's kind number.
    std::vector<std::string> notices() {
        std::vector<std::string> out;
        for (auto &e : events()) {
            if (auto *info = std::get_if<event::Info>(&e)) out.push_back(info->text);
            else out.push_back("#" + std::to_string(e.index()));
        }
        return out;
    }
};

// Both messages are passed in but one is already in Junk, so the notice counts 1, not 2.
TEST_F(SenderActions, SpamActionCountsWhatMovedAndWakesEveryWorker) {
    const Account a = account(AccountKind::Imap, "a@corvid.bg");
    const Account b = account(AccountKind::Imap, "b@corvid.bg");
    const int64_t inbox = folder(a, "INBOX", "inbox");
    const int64_t junk = folder(a, "Junk", "junk");
    auto wake_a = engine().workers->workers[a.id].wake;
    // Account b owns none of the marked mail; its wake shows that the action is not limited to the
    // accounts it touched.
    auto wake_b = engine().workers->workers[b.id].wake;

    const int64_t ids[] = {message(a, inbox, 10, "x@y.org"), message(a, junk, 11, "x@y.org")};
    mark_as_spam(engine(), ids);
    EXPECT_EQ(notices(), (std::vector<std::string>{"Moved to Junk: 1", kMessagesChanged, kFoldersChanged}));
    Runtime rt;
    EXPECT_TRUE(rt.block_on(test::woken_within(wake_a, Millis(10s))));
    EXPECT_TRUE(rt.block_on(test::woken_within(wake_b, Millis(10s)))) << "every worker, not only the moved mail's";

    // An empty list still sends the notice, with a count of 0, and both change events.
    mark_as_spam(engine(), std::span<const int64_t>{});
    EXPECT_EQ(notices(), (std::vector<std::string>{"Moved to Junk: 0", kMessagesChanged, kFoldersChanged}));
}

TEST_F(SenderActions, BlockingADomainMovesItsMailOutsideSentTrashAndDrafts) {
    const Account pop = account(AccountKind::Pop3);
    const int64_t junk = folder(pop, "Junk", "junk");
    struct Case {
        const char *folder;
        const char *role;
        const char *from;
        bool moves;
    };
    // The first three rows move, which gives the 3 in the notice below. Letter case and outer
    // spaces do not matter, but the whole part after the @ must match, so the subdomain
    // mail.spam.example stays.
    const Case cases[] = {
        {"INBOX", "inbox", "eve@spam.example", true},
        {"INBOX", "inbox", "  Adam@SPAM.Example ", true},
        {"Work", "", "eve@spam.example", true},
        {"INBOX", "inbox", "eve@mail.spam.example", false},
        {"INBOX", "inbox", "eve@friends.org", false},
        {"Sent", "sent", "eve@spam.example", false},
        {"Trash", "trash", "eve@spam.example", false},
        {"Drafts", "drafts", "eve@spam.example", false},
    };
    std::vector<std::pair<int64_t, int64_t>> placed;  // (message, its folder)
    int64_t uid = 0;
    for (const auto &c : cases) {
        const int64_t f = folder(pop, c.folder, c.role);
        placed.emplace_back(message(pop, f, ++uid, c.from), f);
    }

    const std::string entries[] = {" @Spam.Example "};
    block_senders(engine(), entries);
    EXPECT_EQ(list_blocked(db()), std::vector<std::string>{"@spam.example"});
    // The list holds the entry trimmed and in lower case, while the notice repeats it as typed,
    // hence the doubled spaces.
    EXPECT_EQ(notices(), (std::vector<std::string>{"Blocked:  @Spam.Example  · moved to Junk: 3", kMessagesChanged,
                                                   kFoldersChanged}));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(folder_of(placed[i].first), cases[i].moves ? junk : placed[i].second)
            << cases[i].folder << " " << cases[i].from;
    }

    // Blocking again still sweeps mail of blocked senders that came since.
    const int64_t late = message(pop, placed[0].second, 100, "late@spam.example");
    const std::string again[] = {"@spam.example", "bob@pests.org"};
    block_senders(engine(), again);
    EXPECT_EQ(folder_of(late), junk);
    // The three messages already in Junk are not counted again, so the count is 1 for the late
    // one.
    EXPECT_EQ(notices().front(), "Blocked: @spam.example, bob@pests.org · moved to Junk: 1");
}

TEST_F(SenderActions, ListsKeepAddressesInTheirOwnForm) {
    const std::string blocked[] = {"bob@pests.org", "@spam.example"};
    block_senders(engine(), blocked);
    (void)events();
    unblock_sender(engine(), "  BOB@Pests.ORG\t");
    EXPECT_EQ(list_blocked(db()), std::vector<std::string>{"@spam.example"});
    EXPECT_FALSE(is_blocked_sender(db(), "bob@pests.org"));

    // Trusted senders are kept exactly as given.
    trust_sender(engine(), " Ann@Friends.org");
    // The first call's leading space and capitals make it a separate row, and the repeated address
    // adds none: three calls, two rows.
    trust_sender(engine(), "ann@friends.org");
    trust_sender(engine(), "ann@friends.org");
    EXPECT_EQ(number("SELECT COUNT(*) FROM trusted"), 2);
    EXPECT_TRUE(is_trusted_sender(db(), "ann@friends.org"));

    const std::string vips[] = {"  Boss@Work.COM ", "ana@work.com", "boss@work.com"};
    set_vip_senders(engine(), vips, true);
    // The first and third entries become the same address once trimmed and lowered, so three
    // entries leave two rows.
    EXPECT_EQ(list_vips(db()), (std::vector<std::string>{"ana@work.com", "boss@work.com"}));
    const std::string drop[] = {"BOSS@work.com "};
    set_vip_senders(engine(), drop, false);
    EXPECT_EQ(list_vips(db()), std::vector<std::string>{"ana@work.com"});
    EXPECT_TRUE(events().empty()) << "the list edits send no event beyond blocking's own";
}

}  // namespace
}  // namespace corvid
