// The HTML view's steps and the agent run's events.
#include "ui/shell/overlays.h"

#include <cmath>
#include <limits>

#include "base/text.h"
#include "base/utf8.h"
#include "ui/app/notices.h"
#include "ui/reader/html_view.h"
#include "ui/shell/outside.h"

namespace corvid {
// Connects the frame loop with the HTML view and the agent run, whose results arrive between
// frames. Each function takes what is waiting, such as a placement request, a clicked link, an
// error or a queue of events, and applies it to App without waiting for more. Placement depends on
// html_view_may_show's answer being passed in, and clicked links go on to open_mailto.
int32_t points_to_pixels(float points, float ppp) {
    const double v = std::round(static_cast<double>(points) * static_cast<double>(ppp));
    // Not-a-number and out-of-range values are handled before the cast, which would be undefined
    // for them. In the normal case 10.5 points at 1.5 pixels per point make 15.75, so 16.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

bool html_view_may_show(const App &app, bool popup_open) {
    return !popup_open && !app.dialogs.any_modal_open() && !app.correspondence_view && !app.shortcuts_open &&
           !app.about_open && !app.drag_payload_held;
}

void place_html_view(App &app, bool may_show, float ppp) {
    // Taken even when the view may not show, so an old request cannot place it in a later frame.
    auto request = std::exchange(app.html_view_request, std::nullopt);
    HtmlViewHost &host = app.html_view;
    if (may_show && request) {
        host.x = points_to_pixels(request->left, ppp);
        host.y = points_to_pixels(request->top, ppp);
        host.width = points_to_pixels(request->right - request->left, ppp);
        host.height = points_to_pixels(request->bottom - request->top, ppp);
        // This call still gets the draw list, so it has to come before the pointer is cleared.
        update_web_view(app, *request);
        request->draw = nullptr;  // the reader's draw list ends with the frame
        host.placed = std::move(request);
        host.visible = true;
        return;
    }
    host.placed.reset();
    host.visible = false;
}

void take_html_link(App &app) {
    std::optional<std::string> link;
    {
        // The lock covers only the exchange; the compose window is opened after it is released.
        std::lock_guard lock(*app.html_view.link_mutex);
        link = std::exchange(*app.html_view.link_slot, std::nullopt);
    }
    if (link) open_mailto(app, *link);
}

void take_html_failure(App &app) {
    auto error = std::exchange(app.html_view.last_error, std::nullopt);
    if (!error) return;
    // The flag set below outlasts this call, so a repeated or remaining error raises no second
    // notice.
    if (!app.html_view_failed)
        push_toast(app, tr("HTML прегледът не тръгна:", "HTML view failed:") + " " + *error, true);
    // The reader reads the text from the host.
    app.html_view.last_error = std::move(error);
    app.html_view_failed = true;
}

void drain_ai_events(App &app) {
    // The run must stay alive through the loop, which reads its queue and its codex flag; it is
    // released only afterwards.
    if (!app.ai_run) return;
    bool tool_ran = false, finished = false;
    while (!finished) {
        auto e = app.ai_run->events.try_receive();
        if (!e) break;
        switch (e->kind) {
            case AiEvent::Kind::Text:
                app.ai_chat.push_back({AiChatEntry::Kind::Assistant, e->text.value_or(std::string())});
                break;
            case AiEvent::Kind::Tool:
                app.ai_chat.push_back({AiChatEntry::Kind::Tool, e->text.value_or(std::string())});
                tool_ran = true;
                break;
            case AiEvent::Kind::Session:
                app.ai_session = e->text.value_or(std::string());
                // The backend of the run that made it, not whatever the setting says by now.
                app.ai_session_codex = app.ai_run->codex;
                break;
            case AiEvent::Kind::Finished:
                // An end with text is shown as an error; one without text adds no entry.
                if (e->text) app.ai_chat.push_back({AiChatEntry::Kind::Error, std::move(*e->text)});
                finished = true;
                break;
        }
    }
    if (finished) app.ai_run.reset();
    // Done once after the loop, so three tool events in one frame cause a single reload.
    if (finished || tool_ran) {
        app.list_dirty = app.counts_dirty = true;
        app.reload_important_senders();
    }
}

}  // namespace corvid
