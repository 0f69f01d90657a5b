// Stand-ins for characters above U+FFFF while the toolkit edits a text, per
// toolkit context, with the clipboard hooks that keep pasted and copied text
// whole.
#include "ui/kit/text_field.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>
#include <SDL_keyboard.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "base/utf8.h"
#include "ui/kit/atlas_glyphs.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"

namespace corvid {
namespace {

constexpr char32_t kPrivateFirst = 0xE003, kPrivateLast = 0xF8FF;

bool is_private_use(char32_t c) { return c >= 0xE000 && c <= kPrivateLast; }

// Code points a stand-in must never be: the icons (code points and glyphs)
// and the editor's style markers below U+E003.
const std::set<char32_t> &reserved() {
    static const std::set<char32_t> r = [] {
        std::set<char32_t> s;
        for (const auto &g : icon_glyphs()) {
            s.insert(g.code);
            s.insert(g.glyph);
        }
        return s;
    }();
    return r;
}

// One context's table.
struct StandIns {
    std::unordered_map<char32_t, char32_t> to;    // original -> stand-in
    std::unordered_map<char32_t, char32_t> from;  // stand-in -> original
    std::set<char32_t> literal;                   // private-use characters seen in texts as themselves
    char32_t next = kPrivateLast;
    const char *(*get_clipboard)(void *) = nullptr;
    void (*set_clipboard)(void *, const char *) = nullptr;
    void *clipboard_user = nullptr;
    std::string pasted;  // the last clipboard text handed to the toolkit
    std::string composing;  // the input method's text under way
    std::optional<float> caret;  // a blinking caret noted in frame caret_frame
    int caret_frame = -1;

    // The stand-in of `c`, made on first use; U+FFFD once the area is used up.
    char32_t stand_in(char32_t c) {
        if (auto it = to.find(c); it != to.end()) return it->second;
        while (next >= kPrivateFirst) {
            const char32_t s = next--;
            if (reserved().count(s) || literal.count(s) || from.count(s)) continue;
            to[c] = s;
            from[s] = c;
            return s;
        }
        return 0xFFFD;
    }

    std::string encode(std::string_view text) {
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size();) {
            const size_t start = i;
            const char32_t c = utf8_next(text, i);
            if (c > 0xFFFF) {
                utf8_append(out, stand_in(c));
            } else if (is_private_use(c)) {
                if (from.count(c)) {
                    // Already a stand-in for something else: this one needs its own.
                    utf8_append(out, stand_in(c));
                } else {
                    literal.insert(c);
                    out.append(text.substr(start, i - start));
                }
            } else {
                out.append(text.substr(start, i - start));
            }
        }
        return out;
    }

    std::string decode(std::string_view text) const {
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size();) {
            const size_t start = i;
            const char32_t c = utf8_next(text, i);
            if (is_private_use(c)) {
                if (auto it = from.find(c); it != from.end()) {
                    utf8_append(out, it->second);
                    continue;
                }
            }
            out.append(text.substr(start, i - start));
        }
        return out;
    }
};

std::map<ImGuiContext *, std::unique_ptr<StandIns>> g_tables;

const char *get_clipboard(void *user) {
    auto *t = static_cast<StandIns *>(user);
    const char *text = t->get_clipboard ? t->get_clipboard(t->clipboard_user) : nullptr;
    if (!text) return nullptr;
    t->pasted = t->encode(text);
    // Pasted into the focused field, which draws it in the current font.
    need_glyphs(nullptr, t->pasted);
    return t->pasted.c_str();
}

void set_clipboard(void *user, const char *text) {
    auto *t = static_cast<StandIns *>(user);
    if (!t->set_clipboard) return;
    const std::string whole = t->decode(text ? text : "");
    t->set_clipboard(t->clipboard_user, whole.c_str());
}

// The current context's table, made (with its clipboard hooks and its
// removal at the context's end) on first use.
StandIns &table() {
    ImGuiContext *ctx = ImGui::GetCurrentContext();
    auto &slot = g_tables[ctx];
    if (!slot) {
        slot = std::make_unique<StandIns>();
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_Shutdown;
        hook.Callback = [](ImGuiContext *c, ImGuiContextHook *) { g_tables.erase(c); };
        ImGui::AddContextHook(ctx, &hook);
    }
    StandIns &t = *slot;
    ImGuiIO &io = ImGui::GetIO();
    // Wrapped once, and again should a back end install its own functions later.
    if (io.GetClipboardTextFn != &get_clipboard || io.SetClipboardTextFn != &set_clipboard) {
        if (io.GetClipboardTextFn != &get_clipboard) t.get_clipboard = io.GetClipboardTextFn;
        if (io.SetClipboardTextFn != &set_clipboard) t.set_clipboard = io.SetClipboardTextFn;
        if (io.ClipboardUserData != &t) t.clipboard_user = io.ClipboardUserData;
        io.GetClipboardTextFn = &get_clipboard;
        io.SetClipboardTextFn = &set_clipboard;
        io.ClipboardUserData = &t;
    }
    return t;
}

// Inserts the frame's typed text (UserData) at the caret of the field being
// edited, in place of the selection.
int insert_typed(ImGuiInputTextCallbackData *d) {
    auto *typed = static_cast<std::string *>(d->UserData);
    if (d->EventFlag != ImGuiInputTextFlags_CallbackAlways || typed->empty()) return 0;
    if (d->HasSelection()) {
        const int from = std::min(d->SelectionStart, d->SelectionEnd), to = std::max(d->SelectionStart, d->SelectionEnd);
        d->DeleteChars(from, to - from);
    }
    d->InsertChars(d->CursorPos, typed->c_str());
    typed->clear();
    return 0;
}

// The frame's typed text when the field `id` is being edited and that text
// holds a private-use character, taken out of the toolkit's queue: the toolkit
// drops typed private-use characters (some systems send them for special
// keys), and with them every stand-in of a typed character above U+FFFF.
// Empty otherwise; the toolkit then takes the typed text itself.
std::string take_typed_stand_ins(const char *id, ImGuiInputTextFlags flags, bool filtered) {
    ImGuiIO &io = ImGui::GetIO();
    const ImGuiInputTextFlags own_rules = ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_CharsDecimal |
                                          ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_CharsUppercase |
                                          ImGuiInputTextFlags_CharsNoBlank | ImGuiInputTextFlags_CharsScientific;
    // With Ctrl held typed characters are shortcuts, which the toolkit ignores.
    if (filtered || (flags & own_rules) || (io.KeyCtrl && !io.KeyAlt)) return {};
    if (io.InputQueueCharacters.empty() || ImGui::GetActiveID() != ImGui::GetID(id)) return {};
    const bool private_use = std::any_of(io.InputQueueCharacters.begin(), io.InputQueueCharacters.end(),
                                         [](ImWchar c) { return is_private_use(c); });
    if (!private_use) return {};
    std::string typed;
    for (ImWchar c : io.InputQueueCharacters) utf8_append(typed, c);
    io.InputQueueCharacters.resize(0);
    return typed;
}

// The hint of an empty multi-line field (the toolkit shows hints only on
// one-line fields): greyed, where the text would start, wrapped to the
// field's width and cut after the last line that shows whole.
void multiline_hint(std::string_view hint) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImVec2 at(min.x + pad.x, min.y + pad.y);
    const float wrap = std::max(1.f, max.x - min.x - pad.x * 2);
    ImFont *font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    // Only whole lines show: a line the field's bottom would cut is left out.
    const float line = ImGui::GetTextLineHeight();
    const float lines = std::max(1.f, std::floor((max.y - pad.y - at.y) / line));
    const float bottom = std::min(max.y, at.y + lines * line);
    const ImVec4 clip(min.x, min.y, max.x, bottom);
    ImGui::GetWindowDrawList()->AddText(font, size, at, ImGui::GetColorU32(ImGuiCol_TextDisabled), hint.data(),
                                        hint.data() + hint.size(), wrap, &clip);
    if (drawn_text_logging()) {
        const ImVec2 ext = font->CalcTextSizeA(size, FLT_MAX, wrap, hint.data(), hint.data() + hint.size());
        const ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
        const auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.f, 1.f) * 255 + 0.5f); };
        record_drawn_text({std::string(hint), 0, at, ImVec2(at.x + ext.x, std::min(bottom, at.y + ext.y)),
                           Rgba{byte(c.x), byte(c.y), byte(c.z), byte(c.w)}, true, false});
    }
}

}  // namespace

std::string to_field_text(std::string_view text) { return table().encode(text); }

std::string from_field_text(std::string_view field_text) { return table().decode(field_text); }

std::string clipboard_text() {
    StandIns &t = table();
    const char *text = ImGui::GetClipboardText();
    return text ? t.decode(text) : std::string();
}

void set_input_composition(const char *utf8) { table().composing = utf8 ? utf8 : ""; }

std::string input_composition() { return table().composing; }

void place_input_method(int x, int y) {
    SDL_Rect r{x, y, 1, 1};
    SDL_SetTextInputRect(&r);
}

void add_input_text(const char *utf8) {
    if (!utf8) return;
    table().composing.clear();
    const std::string text = table().encode(utf8);
    // Between frames: the glyphs are there when the field draws the text.
    need_glyphs(font_family(FontFamily::Proportional), text);
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
}

bool caret_shown(float since) {
    return since <= 0 || std::fmod(since, 1.2f) <= 0.8f;
}

int caret_change_ms(float since) {
    // Shown up to 0.8 s into each 1.2 s, hidden for the rest.
    const float phase = since < 0 ? since : std::fmod(since, 1.2f);
    const float left = phase <= 0.8f ? 0.8f - phase : 1.2f - phase;
    return std::max(1, static_cast<int>(std::ceil(left * 1000)) + 1);
}

void note_caret(float since) {
    StandIns &t = table();
    const int frame = ImGui::GetFrameCount();
    t.caret = t.caret && t.caret_frame == frame ? std::min(*t.caret, since) : since;
    t.caret_frame = frame;
}

bool field_has_keyboard() {
    // The toolkit turns this frame's request into io.WantTextInput only at the next frame.
    return GImGui->WantTextInputNextFrame > 0;
}

int take_caret_change_ms() {
    const ImGuiContext &g = *GImGui;
    int ms = 0;
    StandIns &t = table();
    if (const std::optional<float> noted = std::exchange(t.caret, std::nullopt); noted && t.caret_frame == g.FrameCount)
        ms = caret_change_ms(*noted);
    if (g.IO.ConfigInputTextCursorBlink && g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId) {
        const int field = caret_change_ms(g.InputTextState.CursorAnim);
        ms = ms ? std::min(ms, field) : field;
    }
    return ms;
}

bool text_field(const char *id, std::string &value, const TextFieldOptions &o) {
    StandIns &t = table();
    std::string buffer = t.encode(value);
    need_glyphs(nullptr, buffer);
    need_glyphs(nullptr, o.hint);
    if (o.width > 0) ImGui::SetNextItemWidth(o.width);
    bool changed = false;
    std::string typed = take_typed_stand_ins(id, o.flags, o.filter != nullptr);
    ImGuiInputTextFlags flags = o.flags;
    ImGuiInputTextCallback callback = o.filter;
    void *user = nullptr;
    if (!typed.empty()) {
        flags |= ImGuiInputTextFlags_CallbackAlways;
        callback = insert_typed;
        user = &typed;
    }
    if (o.multiline) {
        changed = ImGui::InputTextMultiline(id, &buffer, o.size, flags, callback, user);
        if (!o.hint.empty() && buffer.empty()) multiline_hint(o.hint);
    } else if (!o.hint.empty()) {
        const std::string hint(o.hint);
        changed = ImGui::InputTextWithHint(id, hint.c_str(), &buffer, flags, callback, user);
    } else {
        changed = ImGui::InputText(id, &buffer, flags, callback, user);
    }
    if (!changed) return false;
    std::string next = t.decode(buffer);
    const bool differs = next != value;
    if (differs) value = std::move(next);
    // With EnterReturnsTrue the toolkit's answer means Enter, not an edit.
    return (o.flags & ImGuiInputTextFlags_EnterReturnsTrue) ? true : differs;
}

}  // namespace corvid
