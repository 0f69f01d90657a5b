// Starting an agent run and the context note of a run.
#include "ui/ai/ai_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "ai/agent_run.h"
#include "base/time.h"
#include "base/utf8.h"
#include "store/folder_roles.h"
#include "ui/app/app.h"

namespace corvid {
namespace {

// What the shown list is, when the note can say it.
std::optional<std::string> view_part(const App &app) {
    switch (app.list_filter.kind) {
        case ListFilter::Kind::Folder: {
            const auto folder = std::find_if(app.sidebar_folders.begin(), app.sidebar_folders.end(),
                                             [&](const Folder &f) { return f.id == app.list_filter.folder_id; });
            // The filter can name a folder the sidebar list does not hold; the note then leaves
            // the view out instead of giving an ID without a name.
            if (folder == app.sidebar_folders.end()) return std::nullopt;
            const auto account = std::find_if(app.sidebar_accounts.begin(), app.sidebar_accounts.end(),
                                              [&](const Account &a) { return a.id == folder->account_id; });
            // A folder with a role goes by the role's display name, others by their stored name.
            const std::string name = role_display_name(folder->role).value_or(folder->name);
            // An account that is not found leaves the address empty, but its ID is still given.
            return fmt::format("отворена папка „{}“ (ID {}) на акаунт {} (ID {})", name, folder->id,
                               account == app.sidebar_accounts.end() ? std::string() : account->email,
                               folder->account_id);
        }
        case ListFilter::Kind::AllInboxes: return std::string("отворени „Всички входящи“");
        case ListFilter::Kind::Unread: return std::string("отворени „Непрочетени“");
        case ListFilter::Kind::Flagged: return std::string("отворени „С флаг“");
        case ListFilter::Kind::Outbox:
        case ListFilter::Kind::LocalDrafts: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> selection_part(const App &app) {
    // A copy, because shortening it below must not change the user's selection.
    std::vector<int64_t> ids = app.selection;
    // The message open in the reader stands in only when no rows are selected.
    if (ids.empty() && app.selected) ids.push_back(*app.selected);
    if (ids.empty()) return std::nullopt;
    // Keeps the first ids in selection order: of 120 selected messages the note names 50.
    if (ids.size() > kAiContextIds) ids.resize(kAiContextIds);
    return fmt::format("избрани писма ID: {}", fmt::join(ids, ","));
}

}  // namespace

std::string ai_run_prompt(const App &app, std::string_view request, int64_t now_unix) {
    std::vector<std::string> parts;
    if (auto v = view_part(app)) parts.push_back(std::move(*v));
    if (auto s = selection_part(app)) parts.push_back(std::move(*s));
    // Added without a condition, so the note has at least this part even when view and selection
    // give nothing.
    parts.push_back("днес е " + format_local_time(now_unix, "%d.%m.%Y %H:%M"));
    return fmt::format("[Контекст от програмата: {}]\n\n{}", fmt::join(parts, "; "), request);
}

void start_ai_run(App &app) {
    // An own copy, since the input is cleared before the request is used.
    const std::string request(trim_unicode(app.ai_input));
    // Returning here leaves the typed text in the box.
    if (request.empty() || app.ai_run) return;
    app.ai_input.clear();
    // The chat shows the bare request; the context note goes only to the agent. Adding it before
    // the start puts a start error below the request it belongs to.
    app.ai_chat.push_back({AiChatEntry::Kind::User, request});
    const bool codex = is_codex_backend(app.settings.ai_backend);
    // Each agent continues only a conversation of its own.
    const std::optional<std::string> session =
        app.ai_session && app.ai_session_codex == codex ? app.ai_session : std::nullopt;
    auto run = spawn_agent(codex, ai_run_prompt(app, request, now_unix()), session, app.repaint);
    if (!run) {
        // With ai_run still empty, the user can send again right away.
        app.ai_chat.push_back({AiChatEntry::Kind::Error, run.error()});
        return;
    }
    // Setting ai_run switches the input row to Stop and blocks a second start until it is reset.
    app.ai_run = AiRun{std::move(run->events), std::move(run->child), codex};
}

}  // namespace corvid
