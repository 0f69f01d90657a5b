// A draft sent as a compose window's Send sends it, over the recording
// engine: what the window says, and the addresses the message it hands over
// would go to. Used by the tests of every place that fills recipient fields.
#pragma once

#include <string>
#include <vector>

#include "outgoing/build_message.h"
#include "recording_engine.h"
#include "ui/compose/compose_window.h"

namespace corvid::test {

struct SentDraft {
    std::string error;                  // the window's error line; empty: the send checks passed
    std::vector<std::string> envelope;  // the recipients of the message built from the queued draft
};

// Sends `draft` from a compose window of `app` (the account it names must
// be one of app.sidebar_accounts), without the attachment prompt.
inline SentDraft send_as_the_window_does(App &app, RecordingEngine &engine, Draft draft) {
    ComposeWindow window;
    window.draft = std::move(draft);
    const size_t before = engine.queued_messages.size();
    send_compose(app, window, std::nullopt, true);
    SentDraft sent{window.error_text, {}};
    if (!sent.error.empty()) return sent;
    EXPECT_EQ(engine.queued_messages.size(), before + 1) << "the draft reaches the engine";
    if (engine.queued_messages.size() != before + 1) return sent;
    const Draft &queued = engine.queued_messages.back().first;
    const Account *account = nullptr;
    for (const Account &a : app.sidebar_accounts)
        if (a.id == queued.account_id) account = &a;
    if (!account) return SentDraft{"no such account", {}};
    auto message = build_message(*account, queued);
    if (!message) return SentDraft{message.error(), {}};
    sent.envelope = message->env_to;
    return sent;
}

}  // namespace corvid::test
