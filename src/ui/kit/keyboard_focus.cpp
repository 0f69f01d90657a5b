// The keyboard focus: the toolkit's navigation with the window's key rules,
// the Tab order of each frame's stops, and the ring. Each toolkit context
// keeps its own state, hooked to the start and end of its frames.
#include "ui/kit/keyboard_focus.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "ui/kit/drawn_text.h"

namespace corvid {
namespace {

// One stop of a frame's Tab order.
struct Stop {
    ImGuiID id = 0;
    ImGuiWindow *window = nullptr;
    ImRect rect;              // screen coordinates
    ImGuiID scope = 0;        // the focus scope it was drawn in
    bool text_field = false;  // takes typed text once it has the focus
};

// One context's navigation.
struct Navigation {
    KeyboardNavigation options;
    std::vector<Stop> stops;                      // this frame's, in drawing order
    std::vector<const ImGuiWindow *> joined;      // this frame's windows of the order without stops of their own
    std::vector<const ImGuiWindow *> order_roots; // the last frame's root windows of stops and joined windows
    std::vector<ImGuiID> last_stops;              // the last frame's stops
    bool owns_tab = false;                        // this frame's Tab walks the stops
    int key_map[ImGuiKey_COUNT] = {};             // the key map, kept while the navigation reads a narrower one
};

std::map<ImGuiContext *, std::unique_ptr<Navigation>> g_navigation;

Navigation *navigation() {
    const auto it = g_navigation.find(ImGui::GetCurrentContext());
    return it == g_navigation.end() ? nullptr : it->second.get();
}

// `rect` relative to a window's position, as the toolkit keeps a focused item's place.
ImRect relative_to(const ImRect &rect, const ImGuiWindow *window) {
    return ImRect(rect.Min.x - window->Pos.x, rect.Min.y - window->Pos.y, rect.Max.x - window->Pos.x,
                  rect.Max.y - window->Pos.y);
}

bool key_down(const ImGuiIO &io, int index) { return index >= 0 && index < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[index]; }

// Before the toolkit reads the frame's keys: the key map its navigation sees.
// Keys taken out of it still reach every widget, which reads them after the
// map is whole again.
void narrow_key_map(ImGuiContext *ctx, ImGuiContextHook *hook) {
    Navigation &n = *static_cast<Navigation *>(hook->UserData);
    ImGuiContext &g = *ctx;
    ImGuiIO &io = g.IO;
    n.stops.clear();
    n.joined.clear();
    std::copy(std::begin(io.KeyMap), std::end(io.KeyMap), n.key_map);
    // A text field being typed into keeps every arrow key (a one-line field
    // would otherwise lose the keyboard to Up and Down); Enter is its own too.
    const bool typing = g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID;
    // Tab is ours where the focus is in a toolkit window of the order (in the
    // last frame), but for a text field that is no stop (it keeps its own Tab).
    const ImGuiWindow *focused = g.NavWindow ? g.NavWindow->RootWindow : nullptr;
    n.owns_tab = !n.order_roots.empty() &&
                 (!focused || std::find(n.order_roots.begin(), n.order_roots.end(), focused) != n.order_roots.end()) &&
                 (!typing || std::find(n.last_stops.begin(), n.last_stops.end(), g.ActiveId) != n.last_stops.end());
    // Ctrl+Tab would bring up the toolkit's list of its windows, which are panels here.
    if (n.owns_tab || io.KeyCtrl) io.KeyMap[ImGuiKey_Tab] = -1;
    if (typing) {
        for (const ImGuiKey arrow : {ImGuiKey_LeftArrow, ImGuiKey_RightArrow, ImGuiKey_UpArrow, ImGuiKey_DownArrow})
            io.KeyMap[arrow] = -1;
    }
    if (n.options.list_keys) {
        io.KeyMap[ImGuiKey_UpArrow] = io.KeyMap[ImGuiKey_DownArrow] = -1;
        if (g.OpenPopupStack.empty()) io.KeyMap[ImGuiKey_Escape] = -1;
    }
    for (const ImGuiKey enter : {ImGuiKey_Enter, ImGuiKey_KeyPadEnter})
        if (!typing && key_down(io, n.key_map[enter])) io.KeyMap[ImGuiKey_Space] = n.key_map[enter];
}

void restore_key_map(ImGuiContext *ctx, ImGuiContextHook *hook) {
    const Navigation &n = *static_cast<const Navigation *>(hook->UserData);
    std::copy(std::begin(n.key_map), std::end(n.key_map), ctx->IO.KeyMap);
}

// At the end of the frame, with every stop drawn: Tab and Shift+Tab.
void walk_tab_order(ImGuiContext *ctx, ImGuiContextHook *hook) {
    Navigation &n = *static_cast<Navigation *>(hook->UserData);
    ImGuiContext &g = *ctx;
    n.order_roots.clear();
    const auto keep_root = [&](const ImGuiWindow *w) {
        if (std::find(n.order_roots.begin(), n.order_roots.end(), w->RootWindow) == n.order_roots.end())
            n.order_roots.push_back(w->RootWindow);
    };
    n.last_stops.clear();
    for (const Stop &s : n.stops) {
        keep_root(s.window);
        n.last_stops.push_back(s.id);
    }
    for (const ImGuiWindow *w : n.joined) keep_root(w);
    const ImGuiIO &io = g.IO;
    const int tab = io.KeyMap[ImGuiKey_Tab];
    if (!n.owns_tab || n.stops.empty() || tab < 0 || io.KeyCtrl || io.KeyAlt || !ImGui::IsKeyPressed(tab, true)) return;
    const size_t count = n.stops.size();
    const auto at = std::find_if(n.stops.begin(), n.stops.end(), [&](const Stop &s) { return s.id == g.NavId; });
    size_t next = io.KeyShift ? count - 1 : 0;
    if (at != n.stops.end()) {
        const size_t i = static_cast<size_t>(at - n.stops.begin());
        next = io.KeyShift ? (i + count - 1) % count : (i + 1) % count;
    }
    const Stop &to = n.stops[next];
    // A text field that had the keyboard lets go of it.
    if (g.ActiveId != 0) ImGui::ClearActiveID();
    ImGui::FocusWindow(to.window);
    ImGui::SetNavID(to.id, ImGuiNavLayer_Main, to.scope, relative_to(to.rect, to.window));
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
    if (to.text_field) {
        g.NavNextActivateId = to.id;
        g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
    }
    ImGui::ScrollToRect(to.window, to.rect, ImGuiScrollFlags_KeepVisibleEdgeY);
}

void add_stop(ImGuiID id, const ImRect &rect, ImGuiItemFlags flags) {
    Navigation *n = navigation();
    if (!n || id == 0 || (flags & ImGuiItemFlags_Disabled)) return;
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    n->stops.push_back({id, window, rect, window->DC.NavFocusScopeIdCurrent, (flags & ImGuiItemFlags_Inputable) != 0});
}

}  // namespace

void use_keyboard_navigation(const KeyboardNavigation &options) {
    ImGuiContext *ctx = ImGui::GetCurrentContext();
    auto &slot = g_navigation[ctx];
    if (!slot) {
        slot = std::make_unique<Navigation>();
        const std::pair<ImGuiContextHookType, ImGuiContextHookCallback> hooks[] = {
            {ImGuiContextHookType_NewFramePre, narrow_key_map},
            {ImGuiContextHookType_NewFramePost, restore_key_map},
            {ImGuiContextHookType_EndFramePre, walk_tab_order},
            {ImGuiContextHookType_Shutdown, [](ImGuiContext *c, ImGuiContextHook *) { g_navigation.erase(c); }},
        };
        for (const auto &[type, callback] : hooks) {
            ImGuiContextHook hook;
            hook.Type = type;
            hook.Callback = callback;
            hook.UserData = slot.get();
            ImGui::AddContextHook(ctx, &hook);
        }
    }
    slot->options = options;
    ctx->IO.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
}

void tab_order_window() {
    if (Navigation *n = navigation()) n->joined.push_back(ImGui::GetCurrentWindow());
}

void tab_stop() {
    const ImGuiLastItemData &item = GImGui->LastItemData;
    add_stop(item.ID, item.Rect, item.InFlags);
}

void tab_stop(ImGuiID id, const ImRect &rect) { add_stop(id, rect, GImGui->CurrentItemFlags); }

bool item_keyboard_focused() { return ImGui::IsItemFocused() && !GImGui->NavDisableHighlight; }

bool keyboard_focus_shown() { return GImGui->NavId != 0 && !GImGui->NavDisableHighlight; }

void focus_ring(const ImRect &rect, float rounding) {
    if (item_keyboard_focused()) paint_focus_ring(rect, rounding);
}

void paint_focus_ring(const ImRect &rect, float rounding) {
    ImGui::GetWindowDrawList()->AddRect(ImVec2(rect.Min.x + 1, rect.Min.y + 1), ImVec2(rect.Max.x - 1, rect.Max.y - 1),
                                        ImGui::GetColorU32(ImGuiCol_NavHighlight), rounding, 0, 2);
    record_focus_ring(rect);
}

ImRect ring_around(const ImRect &rect) {
    return ImRect(rect.Min.x - 3, rect.Min.y - 3, rect.Max.x + 3, rect.Max.y + 3);
}

void move_keyboard_focus(ImGuiID id, const ImRect &rect) {
    ImGuiContext &g = *GImGui;
    ImGuiWindow *window = g.CurrentWindow;
    const bool hidden = g.NavDisableHighlight, no_hover = g.NavDisableMouseHover;
    ImGui::SetFocusID(id, window);
    window->NavRectRel[g.NavLayer] = relative_to(rect, window);
    g.NavDisableHighlight = hidden;
    g.NavDisableMouseHover = no_hover;
}

}  // namespace corvid
