// Covers the engine's events: every kind reaches the receiver in the order
// sent, events for a gone receiver are dropped, and the new-mail alert is
// raised before its event only when alerts, notifications and do-not-disturb
// allow it.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "engine/shared.h"
#include "platform/new_mail_alert.h"

namespace corvid {
namespace {

// Draining hands over the whole queue in the order sent and leaves it empty, which the second
// drain checks. The repaint callback runs once for each emit and not once per batch, so two sends
// leave the counter at 2, and draining adds nothing to it.
TEST(EngineEvents, EmitQueuesInOrderAndAsksForRepaint) {
    auto channel = std::make_shared<EventChannel>();
    int repaints = 0;
    EngineShared shared{channel, [&repaints] { ++repaints; }};
    shared.emit(ConnectionTested{7, ok()});
    shared.emit(ConnectionTested{8, fail("IMAP: no")});
    auto events = channel->drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<ConnectionTested>(events[0]).request, 7u);
    EXPECT_TRUE(std::get<ConnectionTested>(events[0]).outcome.ok());
    EXPECT_EQ(std::get<ConnectionTested>(events[1]).outcome.error(), "IMAP: no");
    EXPECT_EQ(repaints, 2);
    EXPECT_TRUE(channel->drain().empty());
}

// Two ways to have nobody listening: a closed channel, where the event must not turn up in a later
// drain, and an EngineShared given neither channel nor callback, where the check is simply that
// emit returns without crashing.
TEST(EngineEvents, EventsForAGoneReceiverAreDropped) {
    auto channel = std::make_shared<EventChannel>();
    EngineShared shared{channel, {}};
    channel->close();
    shared.emit(ConnectionTested{1, ok()});  // no repaint handle, no receiver: no failure
    EXPECT_TRUE(channel->drain().empty());
    EngineShared nothing{};
    nothing.emit(ConnectionTested{2, ok()});
}

// Every kind keeps its fixed number, and one sender's events arrive in order.
TEST(EngineEvents, EveryKindArrivesInOrderUnderItsNumber) {
    auto channel = std::make_shared<EventChannel>();
    EngineShared shared{channel, {}};
    // The view is owned by a unique_ptr and moved into its event, so the id set here is what later
    // shows that the same view came out at the other end.
    auto view = std::make_unique<MessageView>();
    view->id = 42;
    shared.emit(event::FoldersChanged{});
    shared.emit(event::MessagesChanged{});
    shared.emit(event::AccountsChanged{});
    shared.emit(event::SidebarLoaded{{}, {}, 3, 2, 1});
    shared.emit(event::MessagesLoaded{{}, 9});
    shared.emit(event::OutboxLoaded{});
    shared.emit(event::DraftsLoaded{});
    shared.emit(event::MessageOpened{std::move(view)});
    shared.emit(event::MessageOpenFailed{"gone", 5});
    shared.emit(event::SyncRunning{4, true});
    shared.emit(event::NewMail{"a@b.bg", {{"Ann", "Hi"}}, {11}});
    shared.emit(event::SettingsDiscovered{1, fail("none")});
    shared.emit(event::ConnectionTested{2, ok()});
    shared.emit(event::Queued{6, 1700000000});
    shared.emit(event::OpenDraft{});
    shared.emit(event::ContactsLoaded{});
    shared.emit(event::CorrespondenceLoaded{"a@b.bg", {}});
    shared.emit(event::Info{"fine"});
    shared.emit(event::Error{"bad"});
    shared.emit(event::PageResourceFetched{7, "https://a.test/p.png", "png"});

    auto events = channel->drain();
    ASSERT_EQ(events.size(), 20u);
    // An event's number is its position in the variant, so the sends above must follow the order
    // of the variant's alternatives: Error, sent nineteenth, has to report index 18. A kind
    // inserted in the middle shifts every number after it, and this loop then fails from that
    // place on.
    for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].index(), i);
    EXPECT_EQ(std::get<event::MessageOpened>(events[7]).view->id, 42);
    EXPECT_EQ(std::get<event::Error>(events[18]).text, "bad");
    EXPECT_EQ(std::get<event::PageResourceFetched>(events[19]).url, "https://a.test/p.png");
}

// Each sender alternates the running flag, true for even n, so the receiver can check order
// without a sequence number: the flag must match the parity of how many events of that account it
// has already seen. If n=1 overtook n=0, the first flag seen would be false where a count of 0
// calls for true.
TEST(EngineEvents, EachSendersOrderSurvivesConcurrentSenders) {
    auto channel = std::make_shared<EventChannel>();
    EventReceiver receiver(channel);
    EngineShared shared{channel, {}};
    constexpr int kSenders = 4, kEach = 500;
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&shared, s] {
            for (int n = 0; n < kEach; ++n) shared.emit(event::SyncRunning{s, n % 2 == 0});
            for (int n = 0; n < kEach; ++n) shared.emit(event::MessagesLoaded{{}, static_cast<uint64_t>(n)});
        });
    }
    // All senders must have finished before the reading starts, because the loop below stops at
    // the first empty take and would otherwise end early with too small a total.
    for (auto &t : senders) t.join();
    std::map<int64_t, int> running_seen;
    int total = 0;
    while (auto e = receiver.try_take()) {
        ++total;
        if (auto *r = std::get_if<event::SyncRunning>(&*e)) {
            // A missing account starts at zero in the map, which fits the first event, sent with
            // n=0 and running true.
            EXPECT_EQ(r->running, running_seen[r->account_id] % 2 == 0);
            ++running_seen[r->account_id];
        }
    }
    // Four senders with 500 events of each of two kinds make 4000, so neither a lost nor a doubled
    // event goes unnoticed.
    EXPECT_EQ(total, 2 * kSenders * kEach);
    for (int s = 0; s < kSenders; ++s) EXPECT_EQ(running_seen[s], kEach);
}

TEST(EngineEvents, DroppingTheReceiverDiscardsLaterEvents) {
    auto channel = std::make_shared<EventChannel>();
    int repaints = 0;
    EngineShared shared{channel, [&repaints] { ++repaints; }};
    {
        // The receiver lives only in this block, and its destruction is what ends delivery.
        // FoldersChanged is sent while it still exists but is never taken, so the empty take below
        // covers that event as well as the later one.
        EventReceiver receiver(channel);
        shared.emit(event::FoldersChanged{});
    }
    shared.emit(event::Info{"after"});
    EXPECT_FALSE(channel->try_take().has_value());
    EXPECT_EQ(repaints, 2);  // the repaint is asked for also after a discarded send
}

// The observer is a hook outside the fixture that captures this, so TearDown has to clear it, or a
// later alert would call into a destroyed fixture.
class NewMailAlerts : public ::testing::Test {
protected:
    void SetUp() override {
        set_new_mail_alert_observer_for_tests([this](const NewMailAlert &alert) {
            alerts_.push_back(alert);
            // The alert comes before its event is queued.
            queued_before_alert_ = queued_before_alert_ || channel_->try_take().has_value();
        });
    }
    void TearDown() override { set_new_mail_alert_observer_for_tests({}); }

    std::shared_ptr<EventChannel> channel_ = std::make_shared<EventChannel>();
    std::vector<NewMailAlert> alerts_;
    bool queued_before_alert_ = false;
};

// An alert needs alerts and notify on, dnd off and at least one line to announce. Sound has no say
// in whether it is shown: the second case turns it off, still expects the alert, and finds the
// choice passed on in play_sound.
TEST_F(NewMailAlerts, ShownOnlyWhenAlertsNotificationsAndQuietAllow) {
    struct Case {
        bool alerts, notify, dnd, sound;
        bool with_lines;
        bool shown;
    } cases[] = {
        {true, true, false, true, true, true},
        {true, true, false, false, true, true},
        {true, false, false, true, true, false},   // notifications off
        {true, true, true, true, true, false},     // do not disturb
        {false, true, false, true, true, false},   // the companion's state
        {true, true, false, true, false, false},   // nothing to announce
    };
    for (const auto &c : cases) {
        alerts_.clear();
        Settings settings;
        settings.notify = c.notify;
        settings.dnd = c.dnd;
        settings.sound = c.sound;
        // Every case gets its own EngineShared but uses the fixture's one channel, so the drain
        // further down must empty it before the next case, or the observer would take a leftover
        // for an event queued too early.
        EngineShared shared{channel_, {}};
        shared.settings = std::make_shared<SharedSettings>(settings);
        shared.alerts = c.alerts;
        event::NewMail mail{"me@corvid.bg", {}, {}};
        if (c.with_lines) {
            mail.lines = {{"Ann <ann@x.bg>", "Hello"}, {"Bob", "Re: plan"}};
            mail.ids = {7, 8};
        }
        shared.emit(mail);

        auto events = channel_->drain();
        ASSERT_EQ(events.size(), 1u) << "the event is delivered either way";
        EXPECT_EQ(std::get<event::NewMail>(events[0]).ids, mail.ids);
        // This has to be an ASSERT, since the checks below read the first alert and would run past
        // the end of an empty vector.
        ASSERT_EQ(alerts_.size(), c.shown ? 1u : 0u)
            << c.alerts << c.notify << c.dnd << c.with_lines;
        if (c.shown) {
            EXPECT_EQ(alerts_[0].account, "me@corvid.bg");
            EXPECT_EQ(alerts_[0].lines, mail.lines);
            EXPECT_EQ(alerts_[0].ids, mail.ids);
            EXPECT_EQ(alerts_[0].play_sound, c.sound);
        }
    }
    EXPECT_FALSE(queued_before_alert_);
}

// With alerts on and settings present, only the kind of event is left to hold the alert back. Both
// events must still reach the channel.
TEST_F(NewMailAlerts, OtherEventsRaiseNoAlert) {
    EngineShared shared{channel_, {}};
    shared.alerts = true;
    shared.settings = std::make_shared<SharedSettings>();
    shared.emit(event::MessagesChanged{});
    shared.emit(event::Info{"x"});
    EXPECT_TRUE(alerts_.empty());
    EXPECT_EQ(channel_->drain().size(), 2u);
}

}  // namespace
}  // namespace corvid
