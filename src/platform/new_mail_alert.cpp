// The new-mail alert: for now only the observer that tests set.
#include "platform/new_mail_alert.h"

#include <mutex>

namespace corvid {

namespace {
std::mutex g_observer_mutex;
std::function<void(const NewMailAlert &)> g_observer;
}  // namespace

void show_new_mail_alert(const NewMailAlert &alert) {
    if (alert.lines.empty()) return;
    std::function<void(const NewMailAlert &)> observer;
    {
        std::lock_guard lock(g_observer_mutex);
        observer = g_observer;
    }
    if (observer) observer(alert);
}

void set_new_mail_alert_observer_for_tests(std::function<void(const NewMailAlert &)> observer) {
    std::lock_guard lock(g_observer_mutex);
    g_observer = std::move(observer);
}

}  // namespace corvid
