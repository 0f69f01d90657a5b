// Notices and the undo-send bar.
#include "ui/app/notices.h"

#include <fmt/format.h>

#include "base/text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"

namespace corvid {

// Keeps the notices and the undo-send bar in `App` and draws both over the main window.
// `push_toast` appends to `app.toasts`, which `expire_toasts` thins by age and `draw_overlays`
// stacks with the newest at the bottom; drawing drops no notice, so expiry has to be run apart
// from it. The two dialog helpers report through the same list when a dialog fails to open. The
// bar lives in `app.undo_send` and ends either in `undo_seconds_left`, which drawing calls first,
// or in `undo_send_now`. Notices are timed by `UiClock` and the bar by Unix seconds, so the two
// times cannot stand in for each other.
void push_toast(App &app, std::string text, bool is_error, UiClock::time_point now) {
    app.toasts.push_back(Toast{std::move(text), is_error, now});
    // Each push adds one entry, so a single erase is enough to come back to four.
    if (app.toasts.size() > 4) app.toasts.erase(app.toasts.begin());
}

void push_toast_text(App &app, std::string_view text, bool is_error, UiClock::time_point now) {
    push_toast(app, std::string(text), is_error, now);
}

void expire_toasts(App &app, UiClock::time_point now) {
    std::erase_if(app.toasts, [&](const Toast &t) {
        if (t.shown_at > now) return false;
        // The cast cuts off fractions: a plain notice shown for 3.9 s counts as 3 and stays, and
        // goes at 4.0 s.
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now - t.shown_at).count();
        return secs >= (t.is_error ? 9 : 4);
    });
}

std::optional<std::filesystem::path> ask_save_path(App &app, SaveDialog &dialog, const SaveFileRequest &request) {
    auto path = dialog.ask(request);
    // Whatever a working dialog answered is passed on as it is, a cancel included; only a dialog
    // error goes on to the notice below.
    if (path) return std::move(*path);
    push_toast(app,
               tr("Прозорецът за запис не може да се отвори:", "The save dialog cannot be opened:") + " " + path.error(),
               true);
    return std::nullopt;
}

std::optional<std::filesystem::path> ask_folder(App &app) {
    // Without a dialog the caller gets the same empty answer as for a cancel, and no notice
    // appears.
    if (!app.folder_dialog) return std::nullopt;
    auto path = app.folder_dialog->ask();
    if (path) return std::move(*path);
    push_toast(app,
               tr("Прозорецът за избор на папка не може да се отвори:", "The folder dialog cannot be opened:") + " " +
                   path.error(),
               true);
    return std::nullopt;
}

std::optional<int64_t> undo_seconds_left(App &app, int64_t now_unix) {
    if (!app.undo_send) return std::nullopt;
    const int64_t left = app.undo_send->deadline - now_unix;
    // The deadline second itself still counts: with deadline 100, time 100 gives 0 and time 101
    // clears the bar. The engine is not told; only the bar goes.
    if (left < 0) {
        app.undo_send.reset();
        return std::nullopt;
    }
    return left;
}

std::string undo_label(int64_t seconds) {
    return fmt::format("{} {} {} {}", utf8_of(0xE724), tr("Изпращане след", "Sending in"), seconds, tr("сек.", "s"));
}

void undo_send_now(App &app) {
    if (!app.undo_send) return;
    // The id has to be read before the reset below destroys the entry that holds it.
    app.engine->edit_queued_message(app.undo_send->outbox_id);
    app.undo_send.reset();
}

int draw_overlays(App &app, ImVec2 size, int64_t now_unix) {
    int repaint = 0;
    const bool dark = app.settings.dark;
    const Palette &p = palette(dark);
    // A window that appears must not take the keyboard from a field being typed in, hence no focus
    // on appearing and no navigation.
    const ImGuiWindowFlags area = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                  ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                  ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    if (const auto left = undo_seconds_left(app, now_unix)) {
        // The pivot (0.5, 1) puts the bar's bottom centre at this point: (400, 560) in an 800 x
        // 600 window.
        ImGui::SetNextWindowPos(ImVec2(size.x / 2, size.y - 40), ImGuiCond_Always, ImVec2(0.5f, 1));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 12));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0x2B / 255.f, 0x2D / 255.f, 0x32 / 255.f, 1));
        if (ImGui::Begin("##undo-send", nullptr, area)) {
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(undo_label(*left).c_str());
            ImGui::SameLine();
            const std::string button = utf8_of(0xE7A7) + " " + tr("Отмени", "Undo");
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0x79 / 255.f, 0, 1));
            // This may clear `app.undo_send` in mid-frame; the rest of the block uses only the
            // copied `left`.
            if (ImGui::Button(button.c_str())) undo_send_now(app);
            ImGui::PopStyleColor();
        }
        // `End` is due even when `Begin` returned false, so it stands outside the block.
        ImGui::End();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(2);
        repaint = 500;
    }
    if (!app.toasts.empty()) {
        // The pivot (0, 1) fixes the lower left corner, so the column grows upwards as notices are
        // added.
        ImGui::SetNextWindowPos(ImVec2(kNoticeLeft, size.y - kNoticeBottom), ImGuiCond_Always, ImVec2(0, 1));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        if (ImGui::Begin("##notices", nullptr, area | ImGuiWindowFlags_NoBackground)) {
            ImDrawList *d = ImGui::GetWindowDrawList();
            const float rounding = ImGui::GetStyle().PopupRounding;
            // Ten points of margin on each side leave 400 for the text. Measuring and drawing must
            // use the same wrap width, or the text would not fit its card.
            const float wrap = kNoticeWidth - 20;
            for (size_t i = 0; i < app.toasts.size(); ++i) {
                const Toast &t = app.toasts[i];
                const ImVec2 at = ImGui::GetCursorScreenPos();
                const ImVec2 text = ImGui::CalcTextSize(t.text.c_str(), nullptr, false, wrap);
                const ImVec2 end(at.x + kNoticeWidth, at.y + text.y + 20);
                const Rgba frame = t.is_error ? kErrorRed : kAccent;
                d->AddRectFilled(ImVec2(at.x + 2, at.y + 3), ImVec2(end.x + 2, end.y + 3), IM_COL32(0, 0, 0, 60),
                                 rounding);
                d->AddRectFilled(at, end, to_imu32(p.window), rounding);
                d->AddRect(at, end, to_imu32(frame), rounding, 0, 1);
                d->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(at.x + 10, at.y + 10),
                           to_imu32(t.is_error ? kErrorRed : p.text), t.text.c_str(), nullptr, wrap);
                // Draw-list calls take no layout space; this reserves the card's area, so the
                // window sizes itself and the next card lands below.
                ImGui::Dummy(ImVec2(kNoticeWidth, end.y - at.y));
                if (i + 1 < app.toasts.size()) ImGui::Dummy(ImVec2(kNoticeWidth, 4));
            }
        }
        ImGui::End();
        ImGui::PopStyleVar(2);
        repaint = 500;
    }
    return repaint;
}

}  // namespace corvid
