// The AI panel: header, permission bar, conversation and input area.
#include "ui/ai/ai_panel.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "ai/agent_command.h"
#include "ai/agent_run.h"
#include "base/text.h"
#include "base/utf8.h"
#include "ui/ai/ai_run.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/text_field.h"
#include "ui/kit/theme.h"

namespace corvid {
namespace {

constexpr char32_t kWarningIcon = 0xE7BA;
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr float kToolTextSize = 12.5f;
constexpr int kSpinnerFrameMs = 50;

Rgba grey(bool dark) { return dark ? rgb(0x9A9BA1) : rgb(0x6A6B70); }

// A button of its own look: `fill` behind `label` in `text` colour, recorded
// once in the drawn-text log with its enabled state.
bool filled_button(const char *id, std::string_view label, ImFont *font, float size, Rgba fill, Rgba text,
                   bool enabled, ImVec2 extent) {
    // Callers choose `id`; the button inside is "##button" for each of them, so the pushed id is
    // what keeps two filled buttons in one window apart.
    ImGui::PushID(id);
    ImGui::BeginDisabled(!enabled);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool released = ImGui::InvisibleButton("##button", extent);
    // Hover belongs to the last submitted item, so it is read here before anything else can become
    // that item.
    const bool hovered = ImGui::IsItemHovered();
    ImGui::EndDisabled();
    ImGui::PopID();
    ImDrawList *d = ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + extent.x, at.y + extent.y);
    // Only an accent fill has a hover shade; a button with another fill looks the same under the
    // mouse.
    Rgba f = hovered && enabled && fill == kAccent ? kAccentHover : fill;
    // Disabled, the fill keeps 55% of its opacity: alpha 255 becomes 140. The label colour passed
    // on below is not changed.
    if (!enabled) f.a = static_cast<uint8_t>(f.a * 0.55f);
    d->AddRectFilled(at, end, to_imu32(f), ImGui::GetStyle().FrameRounding);
    const ImRect r = paint_text(d, font, size, ImVec2((at.x + end.x) / 2, (at.y + end.y) / 2), text, label,
                                TextAnchor::Centre);
    if (drawn_text_logging()) record_drawn_text({std::string(label), 0, r.Min, r.Max, text, enabled, true});
    // A disabled button returns false without asking for the click at all.
    return enabled && clicked_without_drag(released);
}

// The busy arc, turning once a second, centred on `centre`.
void paint_spinner(ImDrawList *d, ImVec2 centre, float radius, UiClock::time_point now, Rgba colour) {
    // The angle comes from the clock alone, so the spinner needs no stored state. The fraction is
    // taken in double before narrowing to float, which keeps the motion smooth when the clock
    // value is large. At 12.25 s the fraction is 0.25, a start angle of a quarter turn.
    const double turns = std::chrono::duration<double>(now.time_since_epoch()).count();
    const float start = static_cast<float>(std::fmod(turns, 1.0) * 2 * IM_PI);
    // The arc spans 1.5 pi, three quarters of the circle; the gap is what makes the turning
    // visible.
    d->PathArcTo(centre, radius, start, start + IM_PI * 1.5f, 20);
    d->PathStroke(to_imu32(colour), 0, 2.f);
}

// Drops the line break the multi-line field would insert for Enter without
// Shift: Enter alone sends, Shift+Enter starts a new line. Pasted line
// breaks (no Enter this frame) stay.
int drop_plain_enter(ImGuiInputTextCallbackData *data) {
    // For a character filter ImGui reads 0 as keep and 1 as discard, so everything but a line
    // break passes through here.
    if (data->EventChar != '\n') return 0;
    const ImGuiIO &io = ImGui::GetIO();
    // The key state tells a typed line break from a pasted one, since both arrive as the same
    // character. show_input makes the same test to send, so one key press both sends and leaves no
    // line break behind.
    const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter));
    return enter && !io.KeyShift ? 1 : 0;
}

// An active field shows its own copy of the text and writes it back over
// the value: when the value was changed from outside (a send cleared it, the
// screenshot mode put a prompt in) the field lets go, so that it shows the
// new text; whoever changed it asks for the focus again where it wants it.
void release_stale_prompt(ImGuiID id, const std::string &value) {
    // Only the active field holds a private copy; an inactive one reads the value itself and
    // cannot be stale.
    if (ImGui::GetActiveID() != id) return;
    const ImGuiInputTextState *state = ImGui::GetInputTextState(id);
    if (!state) return;
    // ImGui keeps the edited text as wide characters. Four bytes is the longest UTF-8 form of one
    // character, and the extra byte holds the terminator, so the conversion cannot cut the text
    // short.
    std::string shown(static_cast<size_t>(state->TextW.Size) * 4 + 1, '\0');
    ImTextStrToUtf8(shown.data(), static_cast<int>(shown.size()), state->TextW.Data,
                    state->TextW.Data + state->CurLenW);
    // Cuts the buffer at the terminator; the unused zero bytes would otherwise make each
    // comparison below fail.
    shown.resize(std::strlen(shown.c_str()));
    // The value is compared in the form to_field_text gives it, so a difference made by that
    // conversion alone does not take the focus away while the user types.
    if (shown == to_field_text(value)) return;
    ImGui::ClearActiveID();
}

// [SECTION] header
void show_header(App &app, float right) {
    const bool dark = app.settings.dark;
    const Palette &p = palette(dark);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // At least 24 high, so that the badge, which is 20 high, fits with a small margin even with a
    // small font.
    const float row_h = std::max(24.f, ImGui::GetFrameHeight());
    ImGui::Dummy(ImVec2(30, row_h));
    paint_ai_badge(ImGui::GetWindowDrawList(), ImVec2(top.x + 15, top.y + row_h / 2), true, dark);
    ImFont *bold = font_family(FontFamily::Bold);
    draw_text(ImGui::GetWindowDrawList(), bold, 16, ImVec2(top.x + 36, top.y + row_h / 2), p.text, "AI",
              TextAnchor::LeftCentre);

    // From the right edge leftwards: "New chat", then the agent list.
    const ImGuiStyle &style = ImGui::GetStyle();
    const std::string new_chat = tr("Нов разговор", "New chat");
    const float new_w = measure_text(nullptr, 0, new_chat).x + style.FramePadding.x * 2;
    const float list_w = 96;
    // Both controls are placed by absolute position. With right = 1000, a 90 wide button and a
    // spacing of 8, the list covers 806 to 902 and the button starts at 910.
    ImGui::SetCursorScreenPos(ImVec2(right - new_w - list_w - style.ItemSpacing.x, top.y));
    const bool codex = is_codex_backend(app.settings.ai_backend);
    const std::string chevron = utf8_of(kIconChevronDown);
    ImGui::PushID("ai_backend");
    const ImVec2 list_at = ImGui::GetCursorScreenPos();
    // The popup is opened and begun under the same pushed id; ImGui derives the popup's identity
    // from the id stack, so moving either call out of this scope would keep the list from
    // appearing. The button has no label because the agent's name is drawn over it, left aligned.
    if (text_button("##list", "", true, ImVec2(list_w, row_h))) ImGui::OpenPopup("##agents");
    ImDrawList *d = ImGui::GetWindowDrawList();
    draw_text(d, nullptr, 0, ImVec2(list_at.x + 8, list_at.y + row_h / 2), p.text, agent_display_name(codex),
              TextAnchor::LeftCentre);
    icon_text(kIconChevronDown).draw(d, 12, ImVec2(list_at.x + list_w - 12, list_at.y + row_h / 2), p.muted);
    if (ImGui::BeginPopup("##agents")) {
        // The entries write to a local copy, so the settings change in one place, after the popup
        // is closed off, and the engine hears of it only when the value differs.
        uint8_t backend = app.settings.ai_backend;
        for (const uint8_t value : {kAiBackendClaude, kAiBackendCodex}) {
            const bool is_codex = is_codex_backend(value);
            // Asked on every frame the list is open: an agent installed meanwhile shows up.
            const bool installed = find_agent_exe(is_codex).has_value();
            const std::string name(agent_display_name(is_codex));
            const std::string label =
                installed ? name : fmt::format("{} ({})", name, tr("не е инсталиран", "not installed"));
            // ai_backend_option uses one fixed button id, so each entry needs the agent's value on
            // the id stack.
            ImGui::PushID(value);
            if (ai_backend_option(label, value, installed, backend)) ImGui::CloseCurrentPopup();
            ImGui::PopID();
        }
        ImGui::EndPopup();
        if (backend != app.settings.ai_backend) {
            // The conversation's session is not touched by a switch. start_ai_run compares
            // ai_session_codex with the chosen agent, so the other agent starts afresh, and
            // switching back can continue the stored session.
            app.settings.ai_backend = backend;
            app.engine->apply_settings(app.settings);
        }
    }
    ImGui::PopID();

    ImGui::SetCursorScreenPos(ImVec2(right - new_w, top.y));
    if (text_button("##ai-new-chat", new_chat, true, ImVec2(new_w, row_h))) {
        if (app.ai_run) {
            // Stopping comes first because it needs the handle that the reset below gives up.
            stop_ai_run(app.ai_run->child);
            // Its later events are never read: the run is gone at once.
            app.ai_run.reset();
        }
        // An empty chat brings the introduction back, and without a session the next run starts a
        // new conversation. Text already typed in the input box stays.
        app.ai_chat.clear();
        app.ai_session.reset();
    }
    // Refers to the "New chat" button, the last item submitted, so no other item may be put
    // between the two.
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        text_label(tr("Започва отначало (AI забравя досегашното)", "Starts over (AI forgets the conversation)"));
        ImGui::EndTooltip();
    }
    // The row was filled from the right, so the cursor goes back to the left edge below it before
    // the panel continues.
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + row_h));
    ImGui::Dummy(ImVec2(0, 2));
}

// [SECTION] permission bar
bool rules_file_present() {
    const auto path = codex_rules_path();
    // With the error code a failing lookup counts as "not present" instead of throwing in the
    // middle of a frame; the permission bar is then shown.
    std::error_code ec;
    // Only the file's presence counts, its contents are not read. ai_panel asks on each frame
    // while Codex is chosen, so the bar disappears by itself once the file exists.
    return path && std::filesystem::is_regular_file(*path, ec);
}

void show_permission_bar(App &app, float width) {
    const bool dark = app.settings.dark;
    const Palette &p = palette(dark);
    ImDrawList *d = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The box is filled behind its contents once their height is known.
    d->ChannelsSplit(2);
    // Channel 1 ends up above channel 0 after the merge, so the contents can be drawn first and
    // the background later.
    d->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 8, at.y + 8));
    const Rgba text = p.text;
    wrapped_label(tr("ChatGPT (Codex) пази компютъра с правила и по подразбиране не пуска нищо. За да работи с пощата, "
                     "трябва да разрешиш точно една команда — corvidmail-cli (нищо друго).",
                     "ChatGPT (Codex) blocks commands by default. To work with your mail, allow exactly one command "
                     "— corvidmail-cli (nothing else)."),
                  nullptr, 0, &text, width - 16);
    // The label leaves the cursor at the window's own left edge; this restores the inset of 8 for
    // the button.
    ImGui::SetCursorScreenPos(ImVec2(at.x + 8, ImGui::GetCursorScreenPos().y));
    const std::string allow = tr("Разреши corvidmail-cli в ChatGPT", "Allow corvidmail-cli in ChatGPT");
    const ImVec2 ext = measure_text(nullptr, 0, allow);
    const ImGuiStyle &style = ImGui::GetStyle();
    const bool clicked = filled_button("##ai-allow", allow, nullptr, 0, kAccent, kWhite, true,
                                       ImVec2(ext.x + style.FramePadding.x * 2, ImGui::GetFrameHeight()));
    // The button is the last item here, so its lower edge plus the margin of 8 gives the height of
    // the box.
    const float bottom = ImGui::GetItemRectMax().y + 8;
    d->ChannelsSetCurrent(0);
    d->AddRectFilled(at, ImVec2(at.x + width, bottom), to_imu32(dark ? p.panel : p.faint), 6);
    // The split must be closed on every path, which is why the early return for an unclicked
    // button comes only after this.
    d->ChannelsMerge();
    ImGui::SetCursorScreenPos(ImVec2(at.x, bottom));
    ImGui::Dummy(ImVec2(width, 6));
    if (!clicked) return;
    // Success and failure both end as a chat entry. The conversation is drawn after this bar, so
    // the entry shows in the same frame.
    if (auto written = write_codex_rules(); written) {
        app.ai_chat.push_back({AiChatEntry::Kind::Assistant,
                               tr("Разрешено. Сега мога да работя с пощата и през ChatGPT.",
                                  "Allowed. ChatGPT can now work with your mail.")});
    } else {
        app.ai_chat.push_back({AiChatEntry::Kind::Error, written.error()});
    }
}

// [SECTION] conversation
void show_introduction(App &app) {
    const Rgba muted = grey(app.settings.dark);
    ImGui::Dummy(ImVec2(0, 20));
    wrapped_label(tr("Кажи ми какво да направя с пощата — подреждам, търся, маркирам, местя по папки, блокирам, "
                     "отбелязвам важни податели, пиша чернови и изпращам (след твое потвърждение).",
                     "Tell me what to do with your mail — sort, search, mark, move to folders, block, mark important "
                     "senders, draft and send (after your confirmation)."),
                  nullptr, 0, &muted);
    ImGui::Dummy(ImVec2(0, 8));
    const std::string suggestions[] = {
        tr("Подреди писмата от днес по папки", "Sort today's mail into folders"),
        tr("Кои непрочетени писма са важни?", "Which unread messages matter?"),
        tr("Премести всички известия от WordPress в папка WordPress",
           "Move all WordPress notifications to a WordPress folder"),
        tr("Направи Мария Петрова важен подател", "Make Maria Petrova an important sender"),
    };
    const float width = ImGui::GetContentRegionAvail().x;
    for (size_t i = 0; i < std::size(suggestions); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (text_button("##ai-suggestion", suggestions[i], true, ImVec2(width, 0))) {
            // A suggestion only replaces the text in the input box; the user still has to send it.
            // The input area is drawn later in the same frame and picks up both the text and the
            // focus request.
            app.ai_input = suggestions[i];
            app.ai_focus_prompt = true;
        }
        ImGui::PopID();
    }
}

void show_request(const std::string &text, bool dark) {
    ImGui::Dummy(ImVec2(0, 6));
    const float avail = ImGui::GetContentRegionAvail().x;
    const float wrap = avail * 0.85f;
    ImFont *font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    // The text is measured before it is drawn because the bubble behind it is right aligned and
    // needs the real width, which for a short request is less than the wrap width.
    const ImVec2 ext = font->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // 20 is the inset of 10 on both sides. With 400 available and text 200 wide, the bubble starts
    // 180 in and is 220 wide.
    const float left = at.x + avail - ext.x - 20;
    const Rgba fill = straight_alpha(dark ? Rgba{101, 47, 0, 140} : Rgba{140, 74, 14, 140});
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(left, at.y), ImVec2(at.x + avail, at.y + ext.y + 12),
                                              to_imu32(fill), 10);
    ImGui::SetCursorScreenPos(ImVec2(left + 10, at.y + 6));
    const Rgba colour = palette(dark).text;
    // One point more than the measured wrap width, so that rounding cannot break a line the
    // measurement kept whole and push the text out of its bubble.
    wrapped_label(text, nullptr, 0, &colour, wrap + 1);
    // The label ends 6 above the bubble's lower edge, so the cursor is set by the bubble's height;
    // the empty item then makes ImGui count that height as content.
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + ext.y + 12));
    ImGui::Dummy(ImVec2(0, 0));
}

void show_entry(const AiChatEntry &e, bool dark) {
    // Only the agent's answers lose their "**" marks; requests, tool lines and errors are shown as
    // stored.
    switch (e.kind) {
        case AiChatEntry::Kind::User: show_request(e.text, dark); break;
        case AiChatEntry::Kind::Assistant:
            ImGui::Dummy(ImVec2(0, 4));
            wrapped_label(ai_answer_text(e.text), nullptr, 0, &palette(dark).text);
            break;
        case AiChatEntry::Kind::Tool: {
            const Rgba muted = grey(dark);
            wrapped_label("› " + e.text, nullptr, kToolTextSize, &muted);
            break;
        }
        case AiChatEntry::Kind::Error:
            ImGui::Dummy(ImVec2(0, 4));
            wrapped_label(utf8_of(kWarningIcon) + "  " + e.text, nullptr, 0, &kErrorRed);
            break;
    }
}

void show_conversation(App &app, float height) {
    // ImGui takes a child height of zero or less as a request to fill up the remaining space. In a
    // very low pane the computed height can drop that far, hence the minimum of 1.
    ImGui::BeginChild("##ai-chat", ImVec2(0, std::max(1.f, height)), false);
    if (app.ai_chat.empty()) {
        show_introduction(app);
    } else {
        for (const AiChatEntry &e : app.ai_chat) show_entry(e, app.settings.dark);
        ImGui::Dummy(ImVec2(0, 6));
    }
    // Follows the newest entry while the view is at the bottom.
    if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
}

// [SECTION] input area
// The input box and the row under it. Returns the repaint delay.
int show_input(App &app, float width, UiClock::time_point now) {
    const bool dark = app.settings.dark;
    const Rgba muted = grey(dark);
    const ImGuiID prompt_id = ImGui::GetID(kAiPromptId);
    // Must run before the field is drawn, or the field would write its old copy back over the new
    // value.
    release_stale_prompt(prompt_id, app.ai_input);
    // Taken before the field handles this frame's input, and after the release above, so a field
    // that has just let go does not count as focused.
    const bool had_focus = ImGui::GetActiveID() == prompt_id;
    const ImGuiIO &io = ImGui::GetIO();
    const bool enter = (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter))) &&
                       !io.KeyShift;

    // The box takes the focus in the frame after the request (an idle window
    // must draw it). A request made in the frame the pane appears is lost by
    // the toolkit, so it waits one frame.
    int repaint = 0;
    if (app.ai_focus_prompt) {
        if (!ImGui::IsWindowAppearing()) {
            // Applies to the next widget submitted, so nothing may come between this and the text
            // field.
            ImGui::SetKeyboardFocusHere();
            app.ai_focus_prompt = false;
        }
        // Asks for another frame at once, both when the focus was just requested and when the
        // request still waits for the window.
        repaint = 1;
    }
    // ai_panel reserves room for this box and the row below with the same formula; a change here
    // must be made there too.
    const float box_h = ImGui::GetTextLineHeight() * 3 + ImGui::GetStyle().FramePadding.y * 2;
    const ImVec2 box_at = ImGui::GetCursorScreenPos();
    text_field(kAiPromptId, app.ai_input,
               {.hint = {},
                .width = width,
                .flags = ImGuiInputTextFlags_CallbackCharFilter,
                .multiline = true,
                .size = ImVec2(width, box_h),
                .filter = &drop_plain_enter});
    // The field gets an empty hint and the text is drawn over it by hand. The clip rectangle keeps
    // a long hint from running out of the box.
    if (app.ai_input.empty()) {
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        const std::string hint =
            tr("Напиши какво да направя… напр. „подреди писмата от днес по папки“, „кои писма чакат отговор?“, "
               "„блокирай всички от @example.com“",
               "Tell me what to do… e.g. “sort today's mail into folders”");
        ImGui::PushClipRect(box_at, ImVec2(box_at.x + width, box_at.y + box_h), true);
        draw_text(ImGui::GetWindowDrawList(), nullptr, 0, ImVec2(box_at.x + pad.x, box_at.y + pad.y), muted, hint);
        ImGui::PopClipRect();
    }

    const float row_h = ImGui::GetFrameHeight();
    const ImVec2 row = ImGui::GetCursorScreenPos();
    ImDrawList *d = ImGui::GetWindowDrawList();
    const ImGuiStyle &style = ImGui::GetStyle();
    // During a run the row offers Stop in place of Send, and Enter sends nothing, but the user can
    // go on typing the next request.
    if (app.ai_run) {
        paint_spinner(d, ImVec2(row.x + 8, row.y + row_h / 2), 6, now, muted);
        draw_text(d, nullptr, 0, ImVec2(row.x + 20, row.y + row_h / 2), muted, tr("Работи…", "Working…"),
                  TextAnchor::LeftCentre);
        const std::string stop = tr("Спри", "Stop");
        const float w = measure_text(nullptr, 0, stop).x + style.FramePadding.x * 2;
        ImGui::SetCursorScreenPos(ImVec2(row.x + width - w, row.y));
        // The run stays until its Finished event: Stop only ends the agent.
        if (text_button("##ai-stop", stop, true, ImVec2(w, row_h))) stop_ai_run(app.ai_run->child);
        // 50 ms gives about 20 frames a second, enough for the arc to turn smoothly without
        // redrawing at full speed.
        repaint = kSpinnerFrameMs;
    } else {
        draw_text(d, nullptr, 0, ImVec2(row.x, row.y + row_h / 2), muted,
                  tr("Enter — изпрати · Shift+Enter — нов ред", "Enter — send · Shift+Enter — new line"),
                  TextAnchor::LeftCentre);
        const std::string send = tr("Изпрати", "Send");
        ImFont *bold = font_family(FontFamily::Bold);
        const float w = measure_text(bold, 0, send).x + style.FramePadding.x * 2;
        // Trimmed the same way as in start_ai_run, so Send is enabled only for text that function
        // would accept.
        const bool has_text = !trim_unicode(app.ai_input).empty();
        ImGui::SetCursorScreenPos(ImVec2(row.x + width - w, row.y));
        const bool clicked = filled_button("##ai-send", send, bold, 0, kAccent, kWhite, has_text, ImVec2(w, row_h));
        // Enter counts only if the input box had the focus, so a press meant for another part of
        // the window sends nothing. The text is tested again because Enter bypasses the disabled
        // button.
        if ((clicked || (enter && had_focus)) && has_text) {
            start_ai_run(app);
            // Sending empties the input, which makes release_stale_prompt drop the focus in the
            // next frame; this request, handled later in that same frame, gives it back.
            app.ai_focus_prompt = true;
        }
    }
    ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + row_h));
    ImGui::Dummy(ImVec2(0, 0));
    return repaint;
}

}  // namespace

void paint_ai_badge(ImDrawList *draw, ImVec2 centre, bool active, bool dark) {
    const ImVec2 a(centre.x - 13, centre.y - 10), b(centre.x + 13, centre.y + 10);
    const Rgba text = palette(dark).text;
    if (active) draw->AddRectFilled(a, b, to_imu32(kAccent), 5);
    else draw->AddRect(a, b, to_imu32(text), 5, 0, 1.4f);
    draw_text(draw, font_family(FontFamily::Bold), 11.5f, centre, active ? kWhite : text, "AI", TextAnchor::Centre);
}

bool ai_backend_option(std::string_view label, uint8_t value, bool installed, uint8_t &backend) {
    const ImVec2 ext = measure_text(nullptr, 0, label);
    // The entry fills the popup's width but never gets narrower than its label plus 32, of which 8
    // lie to the left of the text.
    const float width = std::max(ImGui::GetContentRegionAvail().x, ext.x + 32);
    const float h = ImGui::GetFrameHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::BeginDisabled(!installed);
    const bool released = ImGui::InvisibleButton("##agent", ImVec2(width, h));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::EndDisabled();
    ImDrawList *d = ImGui::GetWindowDrawList();
    const bool chosen = value == backend;
    // The chosen entry stays marked whether or not the mouse is over it, and its colour wins over
    // the hover colour.
    if (chosen || (hovered && installed))
        d->AddRectFilled(at, ImVec2(at.x + width, at.y + h),
                         ImGui::GetColorU32(chosen ? ImGuiCol_Header : ImGuiCol_HeaderHovered), 4);
    const ImVec4 c = ImGui::GetStyleColorVec4(installed ? ImGuiCol_Text : ImGuiCol_TextDisabled);
    // Turns a 0 to 1 style channel into a byte, rounding to nearest: 0.5 gives 127.5 + 0.5 = 128.
    // The clamp keeps an out-of-range style value from overflowing the cast.
    const auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.f, 1.f) * 255 + 0.5f); };
    const Rgba colour{byte(c.x), byte(c.y), byte(c.z), byte(c.w)};
    const ImRect r = paint_text(d, nullptr, 0, ImVec2(at.x + 8, at.y + h / 2), colour, label, TextAnchor::LeftCentre);
    if (drawn_text_logging()) record_drawn_text({std::string(label), 0, r.Min, r.Max, colour, installed, true});
    // Clicking the entry already chosen returns false too, so show_header leaves the list open in
    // that case.
    if (!installed || !clicked_without_drag(released) || chosen) return false;
    backend = value;
    return true;
}

std::string ai_answer_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Pairs are taken from the left and a single star stays: "**Hi** *x*" becomes "Hi *x*",
        // and "***a" becomes "*a". The length check keeps a star at the very end from reading past
        // the text.
        if (text[i] == '*' && i + 1 < text.size() && text[i + 1] == '*') {
            // Steps onto the second star; the loop's own increment then moves past it.
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

int ai_panel(App &app, ImVec2 min, ImVec2 max, UiClock::time_point now) {
    const float width = max.x - min.x;
    ImGui::SetCursorScreenPos(min);
    show_header(app, max.x);
    ImGui::Separator();
    // Drawn before the conversation is measured, so the chat area shrinks by the height of the
    // bar.
    if (is_codex_backend(app.settings.ai_backend) && !rules_file_present()) show_permission_bar(app, width);
    // Three text lines with padding, the button row and two gaps. With a 16 high font, padding 4
    // and spacing 6 this is 48 + 8 + 24 + 12 = 92.
    const float input_h = ImGui::GetTextLineHeight() * 3 + ImGui::GetStyle().FramePadding.y * 2 +
                          ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y * 2;
    // The conversation gets what is left between the cursor and the input area: with a lower edge
    // at 700, the cursor at 140 and 92 reserved, 468.
    const float chat_h = max.y - ImGui::GetCursorScreenPos().y - input_h;
    show_conversation(app, chat_h);
    return show_input(app, width, now);
}

}  // namespace corvid
