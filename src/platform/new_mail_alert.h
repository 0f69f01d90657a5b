// The desktop new-mail alert: the sound and the pop-up that announce new
// mail. This build has no desktop alert yet, so showing one only tells an
// observer (set by tests) what would have been shown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace corvid {

// One alert: the account's address, one (sender, subject) line per new
// message, the new messages' ids and whether the sound plays first.
struct NewMailAlert {
    std::string account;
    std::vector<std::pair<std::string, std::string>> lines;
    std::vector<int64_t> ids;
    bool play_sound = false;
};

// Announces new mail without waiting for the pop-up or the sound. With no
// lines it does nothing.
void show_new_mail_alert(const NewMailAlert &alert);

// Tests only: every alert that would be shown is handed to `observer`
// instead (an empty function removes it). Called on the emitting thread.
void set_new_mail_alert_observer_for_tests(std::function<void(const NewMailAlert &)> observer);

}  // namespace corvid
