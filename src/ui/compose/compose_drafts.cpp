// A compose window's draft as the App keeps it: its title, whether it holds
// anything, the autosave and the save of every window at exit.
#include "ui/compose/compose_drafts.h"

#include "base/text.h"
#include "base/utf8.h"

namespace corvid {
namespace {

constexpr auto kAutosaveSpacing = std::chrono::seconds(5);

}  // namespace

std::string compose_title(const Draft &draft) {
    const bool blank = trim_unicode(draft.subject).empty();
    return (blank ? tr("[без тема]", "[no subject]") : draft.subject) + " - " + tr("Ново писмо", "New message");
}

bool draft_has_content(const Draft &d) {
    return !trim_unicode(d.to).empty() || !trim_unicode(d.subject).empty() || !trim_unicode(d.body).empty() ||
           !d.attachments.empty();
}

bool autosave_compose_draft(ComposeWindow &w, App &app, UiClock::time_point now) {
    bool stored = true;
    if (w.dirty && draft_has_content(w.draft)) {
        // A copy, so a failed write leaves the window's id as it was.
        Draft copy = w.draft;
        stored = app.engine->save_draft(copy).ok();
        if (stored) {
            w.draft.id = copy.id;
            w.draft.updated = copy.updated;
        }
    }
    // A failed save keeps the window dirty: the words are in no store yet.
    if (stored) w.dirty = false;
    w.last_save = now;
    return stored;
}

bool autosave_compose(App &app, ComposeWindow &w, UiClock::time_point now) {
    if (w.dirty && !w.closed && now - w.last_save > kAutosaveSpacing) {
        autosave_compose_draft(w, app, now);
        app.counts_dirty = true;
    }
    return w.dirty && !w.closed;
}

void save_all_compose(App &app, UiClock::time_point now) {
    for (auto &w : app.compose_windows) autosave_compose_draft(w, app, now);
}

void drop_closed_compose(App &app) {
    std::erase_if(app.compose_windows, [](const ComposeWindow &w) { return w.closed; });
}

}  // namespace corvid
