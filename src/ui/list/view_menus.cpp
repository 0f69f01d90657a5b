// The View, Mail, Category, Snooze and Priority menus.
#include "ui/list/view_menus.h"

#include <imgui.h>

#include <algorithm>

#include "base/local_time.h"
#include "base/text.h"
#include "ui/app/app.h"
#include "ui/kit/date_text.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/menus.h"
#include "ui/kit/theme.h"

namespace corvid {
namespace {

// Takes the whole settings object, so it is called after the field has been changed; a change made
// without it reaches app.settings alone.
void save_settings(App &app) { app.engine->apply_settings(app.settings); }

// A row of the Category, Priority and Snooze menus: its label alone (none of
// them has an icon), in `colour`.
bool plain_row(const char *id, std::string_view label, Rgba colour) {
    MenuRowLook look;
    look.icon_column = false;
    look.colour = colour;
    return menu_row(id, label, look);
}

}  // namespace

// Both functions clamp after the step, so a size off the grid lands on the limit: 1.55 goes to
// 1.6, not 1.65. The limits 1.6 and 0.8 are repeated in show_view_menu, which disables a row once
// its limit is reached; change them together.
float larger_text(float font_scale) { return std::min(font_scale + 0.1f, 1.6f); }
float smaller_text(float font_scale) { return std::max(font_scale - 0.1f, 0.8f); }

void show_view_menu(App &app) {
    Settings &s = app.settings;
    // The label names the look a click switches to, not the present one.
    if (show_menu_entry(0xE793, s.dark ? tr("Светла тема", "Light theme") : tr("Тъмна тема", "Dark theme"), "",
                        true)) {
        // The frame installs the new look from the settings before its next panels.
        s.dark = !s.dark;
        save_settings(app);
    }
    if (show_menu_entry(0xE946, s.english ? "Български" : "English", "", true)) {
        s.english = !s.english;
        // Writing the settings field does not by itself call set_english, so the two are changed
        // together here.
        set_english(s.english);
        save_settings(app);
    }
    if (show_menu_entry(0xE8A3, tr("По-едър текст", "Larger text"), "", s.font_scale < 1.6f)) {
        s.font_scale = larger_text(s.font_scale);
        save_settings(app);
    }
    if (show_menu_entry(0xE8A3, tr("По-дребен текст", "Smaller text"), "", s.font_scale > 0.8f)) {
        s.font_scale = smaller_text(s.font_scale);
        save_settings(app);
    }
    // The pane's state is a field of App, not of the settings, so this toggle has no save_settings
    // call.
    if (show_menu_entry(0xE77B,
                        app.sender_pane_open ? tr("Скрий панела за подателя", "Hide sender pane")
                                             : tr("Покажи панела за подателя", "Show sender pane"),
                        "", true))
        app.sender_pane_open = !app.sender_pane_open;
}

void show_mail_menu(App &app) {
    if (show_menu_entry(0xE72C, tr("Провери всички акаунти", "Check all accounts"), "F5", true))
        app.engine->check_all_now();
    // folder_id is only passed on for a list filtered by folder; for other kinds of filter the row
    // is shown disabled.
    const bool folder = app.list_filter.kind == ListFilter::Kind::Folder;
    if (show_menu_entry(0xE8FB, tr("Маркирай папката като прочетена", "Mark folder as read"), "", folder))
        app.engine->mark_folder_read(app.list_filter.folder_id);
    if (show_menu_entry(0xF384,
                        app.settings.offline ? tr("Свържи се отново", "Go online") : tr("Работи офлайн", "Work offline"),
                        "", true)) {
        app.settings.offline = !app.settings.offline;
        save_settings(app);
    }
    if (show_menu_entry(0xE8ED, tr("Изходяща", "Outbox"), "", true)) app.open_list_view(ListFilter::outbox());
}

void show_category_menu(App &app, const std::vector<int64_t> &ids) {
    struct Category {
        const char *bg, *en;
        uint32_t colour;  // 0: the muted text colour
    };
    // The position in this table is the value written to the messages: a click on Yellow, at index
    // 3, writes 3. Reordering the rows would change what the numbers already written mean.
    static constexpr Category categories[7] = {
        {"Без", "None", 0},           {"Червена", "Red", 0xE84848}, {"Оранжева", "Orange", 0xFF7900},
        {"Жълта", "Yellow", 0xF2C11D}, {"Зелена", "Green", 0x3DB86B}, {"Синя", "Blue", 0x3A8DDE},
        {"Лилава", "Purple", 0x9B6BDF},
    };
    const Rgba muted = palette(app.settings.dark).muted;
    for (int v = 0; v < 7; ++v) {
        const Category &c = categories[v];
        // The rows share the label "##category", so the pushed number is what gives each its own
        // identity.
        ImGui::PushID(v);
        if (plain_row("##category", "\u25CF  " + tr(c.bg, c.en), c.colour ? rgb(c.colour) : muted))
            app.engine->set_messages_column(ids, "category", v);
        ImGui::PopID();
    }
}

void show_priority_menu(App &app, const std::vector<int64_t> &ids) {
    struct Priority {
        int value;
        const char *bg, *en;
    };
    // The numbers are the values written, not positions; 2 and 4 have no row here.
    static constexpr Priority priorities[3] = {{1, "Висок", "High"}, {3, "Нормален", "Normal"}, {5, "Нисък", "Low"}};
    for (const Priority &p : priorities) {
        ImGui::PushID(p.value);
        if (plain_row("##priority", tr(p.bg, p.en), text_colour()))
            app.engine->set_messages_column(ids, "priority", p.value);
        ImGui::PopID();
    }
}

std::vector<SnoozePreset> snooze_presets(int64_t now) {
    // These two need only arithmetic in seconds, so they are offered even when the local time
    // cannot be worked out.
    std::vector<SnoozePreset> out = {{tr("След 1 час", "In 1 hour"), now + 3600},
                                     {tr("След 3 часа", "In 3 hours"), now + 10800}};
    refresh_time_zone();
    const auto today = to_local(now);
    if (!today) return out;
    // Goes through the calendar date instead of adding 86400 seconds, so the result stays at 08:00
    // local time across a clock change and rolls over at a month's end.
    const auto at_eight = [](int64_t days) {
        const CivilDate d = civil_from_days(days);
        return from_local(d.year, d.month, d.day, 8, 0, 0);
    };
    if (const auto t = at_eight(today->days + 1)) out.push_back({tr("Утре 08:00", "Tomorrow 08:00"), *t});
    // The weekday counts from Monday as 0. On a Wednesday (2) this adds 5 days, on a Monday (0) a
    // full 7, and on a Sunday (6) just 1, when this row and the one for tomorrow name the same
    // instant.
    if (const auto t = at_eight(today->days + 7 - today->weekday))
        out.push_back({tr("Понеделник 08:00", "Monday 08:00"), *t});
    return out;
}

void show_snooze_menu(App &app, std::vector<MessageRow> &rows, const std::vector<int64_t> &ids) {
    // Worked out anew on each call, so "In 1 hour" counts from the frame of the click, not from
    // when the menu opened.
    const std::vector<SnoozePreset> presets = snooze_presets(wall_now());
    for (size_t i = 0; i < presets.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const bool clicked = plain_row("##snooze", presets[i].label, text_colour());
        // Popped before the continue below, which would otherwise leave the identity stack
        // unbalanced for each row not clicked.
        ImGui::PopID();
        if (!clicked) continue;
        app.engine->set_messages_column(ids, "snooze_until", presets[i].until);
        // Erasing moves the later rows down, so a caller must not go on using references,
        // iterators or indices into the list taken before this call.
        std::erase_if(rows, [&](const MessageRow &r) { return std::find(ids.begin(), ids.end(), r.id) != ids.end(); });
    }
}

}  // namespace corvid
