// The native child windows' own input, without a display: where a press
// moves or resizes a compose or reader window, which events a child keeps for
// its next frame (closes, dropped files, a drag hovering), the compose
// picture's timing, and typed text reaching only the child's own context.
#include "ui/kit/child_windows.h"

#include <SDL.h>
#include <gtest/gtest.h>
// After the test framework: Xlib's None macro would break its headers.
#include <X11/Xlib.h>

#include <cstring>

#include "base/utf8.h"
#include "ui/kit/text_field.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

// Each border is pinned from both sides on a 940 by 720 window. Unzoomed, the compose bar is the
// top 36 rows, so y 35 drags and y 36 does not; its buttons take the right 138 columns, so x 801
// drags and x 802 does not. The reader uses 30 rows and 48 columns. Near a border of the window
// resizing wins over dragging, unless the window is maximized, when there is nothing to resize.
TEST(ChildHit, ComposeBarLessItsButtonsMovesReaderKeepsItsRow) {
    const SDL_HitTestResult drag = SDL_HITTEST_DRAGGABLE, none = SDL_HITTEST_NORMAL;
    // The zoom stands last with a default, so the unzoomed rows can leave it out. At 1.5 the
    // limits become 36 × 1.5 = 54 rows and 138 × 1.5 = 207 columns, and for the reader 45 rows and
    // 72 columns.
    const struct {
        const char *what;
        ChildKind kind;
        int x, y;
        bool maximized;
        SDL_HitTestResult want;
        float zoom = 1;
    } cases[] = {
        {"compose bar", ChildKind::Compose, 400, 20, false, drag},
        {"compose bar's last row", ChildKind::Compose, 400, 35, false, drag},
        {"below the compose bar", ChildKind::Compose, 400, 36, false, none},
        {"left of the buttons", ChildKind::Compose, 940 - 139, 20, false, drag},
        {"the buttons' strip", ChildKind::Compose, 940 - 138, 20, false, none},
        {"the close button", ChildKind::Compose, 920, 20, false, none},
        {"left edge resizes", ChildKind::Compose, 2, 300, false, SDL_HITTEST_RESIZE_LEFT},
        {"top edge resizes", ChildKind::Compose, 400, 2, false, SDL_HITTEST_RESIZE_TOP},
        {"corner resizes both ways", ChildKind::Compose, 937, 717, false, SDL_HITTEST_RESIZE_BOTTOMRIGHT},
        {"maximized: the edge is content", ChildKind::Compose, 2, 300, true, none},
        {"maximized: the top edge moves", ChildKind::Compose, 400, 2, true, drag},
        {"reader row", ChildKind::Reader, 400, 29, false, drag},
        {"below the reader row", ChildKind::Reader, 400, 30, false, none},
        {"left of the reader's close", ChildKind::Reader, 940 - 49, 10, false, drag},
        {"the reader's close", ChildKind::Reader, 940 - 48, 10, false, none},
        // Zoomed 1.5 the bar and its buttons are drawn 1.5 times larger; the
        // edge bands stay window pixels.
        {"zoomed: the bar's last row", ChildKind::Compose, 400, 53, false, drag, 1.5f},
        {"zoomed: below the bar", ChildKind::Compose, 400, 54, false, none, 1.5f},
        {"zoomed: left of the buttons", ChildKind::Compose, 940 - 208, 20, false, drag, 1.5f},
        {"zoomed: the buttons' strip", ChildKind::Compose, 940 - 207, 20, false, none, 1.5f},
        {"zoomed: the left edge still resizes", ChildKind::Compose, 2, 300, false, SDL_HITTEST_RESIZE_LEFT, 1.5f},
        {"zoomed: inside the edge band", ChildKind::Compose, 6, 300, false, none, 1.5f},
        {"zoomed reader row", ChildKind::Reader, 400, 44, false, drag, 1.5f},
        {"zoomed: the reader's close", ChildKind::Reader, 940 - 72, 10, false, none, 1.5f},
    };
    for (const auto &c : cases)
        EXPECT_EQ(child_hit(c.kind, 940, 720, SDL_Point{c.x, c.y}, c.maximized, c.zoom), c.want) << c.what;
}

// The path is copied with SDL's allocator because SDL's own drop events carry such a string, which
// the receiver releases with SDL_free; a literal there could not be freed. Begin and complete
// events carry null.
SDL_Event drop(Uint32 type, const char *file) {
    SDL_Event e{};
    e.type = type;
    e.drop.file = file ? SDL_strdup(file) : nullptr;
    e.drop.windowID = 7;
    return e;
}

TEST(ChildEvents, DroppedFilesKeptInOrderUntilTaken) {
    ChildEvents ev;
    // Set by hand, so that the checks below can tell a flag left alone by the file events from one
    // cleared by the completing event.
    ev.drag_hover = true;
    // All five events count as taken, even the empty path and the text, though only two of them
    // leave a path behind.
    for (const SDL_Event &e : {drop(SDL_DROPBEGIN, nullptr), drop(SDL_DROPFILE, "/tmp/a b.pdf"),
                               drop(SDL_DROPFILE, ""), drop(SDL_DROPTEXT, "plain words"),
                               drop(SDL_DROPFILE, "/tmp/Отчет.txt")})
        EXPECT_TRUE(ev.take(e));
    EXPECT_TRUE(ev.drag_hover) << "the drop is not over until it completes";
    EXPECT_TRUE(ev.take(drop(SDL_DROPCOMPLETE, nullptr)));
    EXPECT_FALSE(ev.drag_hover);
    // The empty entry and the text are no files.
    EXPECT_EQ(ev.dropped, (std::vector<std::filesystem::path>{"/tmp/a b.pdf", "/tmp/Отчет.txt"}));

    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    EXPECT_TRUE(ev.take(close));
    EXPECT_TRUE(ev.close_requested);
    // The toolkit's input is not the child's to keep.
    SDL_Event other{};
    // A focus change has the same outer type as the close above, so the answer has to depend on
    // the window event inside it.
    other.type = SDL_WINDOWEVENT;
    other.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    EXPECT_FALSE(ev.take(other));
    other.type = SDL_TEXTINPUT;
    EXPECT_FALSE(ev.take(other));
}

// XEvent is a union: the type written through xclient is the one read as the event's general type.
// The zeroed rest leaves the message's data empty.
XEvent client_message(Window w, Atom type) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    return e;
}

TEST(ChildEvents, XdndMessagesOnItsOwnWindowFollowTheDrag) {
    // Made-up atom numbers are enough, as they are only compared; no X server has to intern them.
    // 999 below matches none of the four.
    const XdndAtoms atoms{.enter = 101, .position = 102, .leave = 103, .drop = 104};
    const Window own = 0x400007, other = 0x500003;
    const struct {
        const char *what;
        Window window;
        Atom type;
        bool taken, hover_after;
    } steps[] = {
        {"enter over another window", other, atoms.enter, false, false},
        {"enter", own, atoms.enter, true, true},
        {"some other message", own, 999, false, true},
        {"leave", own, atoms.leave, true, false},
        {"a position alone starts hovering too", own, atoms.position, true, true},
        {"drop", own, atoms.drop, true, false},
    };
    // One object goes through all the steps, so their order matters: the unrelated message must
    // find the hover that enter began, and position follows leave so that drop has a hover to end.
    ChildEvents ev;
    for (const auto &s : steps) {
        EXPECT_EQ(ev.take_x(client_message(s.window, s.type), own, atoms), s.taken) << s.what;
        EXPECT_EQ(ev.drag_hover, s.hover_after) << s.what;
    }
    // The server's time of a left press on the bar, for the double click.
    XEvent press{};
    press.xbutton.type = ButtonPress;
    press.xbutton.window = own;
    press.xbutton.button = Button3;
    press.xbutton.time = 5000;
    press.xbutton.x = 300;
    press.xbutton.y = 18;
    // A right press is taken as well but leaves no press recorded; the same event is then sent
    // again as a left one.
    EXPECT_TRUE(ev.take_x(press, own, atoms));
    EXPECT_FALSE(ev.press);
    press.xbutton.button = Button1;
    EXPECT_TRUE(ev.take_x(press, own, atoms));
    ASSERT_TRUE(ev.press);
    EXPECT_EQ(ev.press->ms, 5000u);
    EXPECT_EQ(ev.press->at.x, 300);
    EXPECT_EQ(ev.press->at.y, 18);
}

TEST(ComposeShot, OnePictureOncePastTheDelayAfterTheFirstFrame) {
    // A made-up time, so the test never sleeps. The first call to due() starts the delay, which is
    // why asking at t already matters.
    const auto t = std::chrono::steady_clock::time_point{} + 100s;
    ComposeShot shot;
    EXPECT_FALSE(shot.due(t));
    EXPECT_FALSE(shot.due(t + 1800ms)) << "strictly more than 1.8 s";
    EXPECT_TRUE(shot.pending());
    EXPECT_TRUE(shot.due(t + 1801ms));
    EXPECT_FALSE(shot.pending());
    EXPECT_FALSE(shot.due(t + 5s)) << "one picture a run";
}

// A bare toolkit context, as a compose window's.
struct ChildContext {
    ImGuiContext *ctx = ImGui::CreateContext();
    ChildContext() {
        // The caller's context is put back afterwards, since the toolkit keeps one current context
        // for all windows and the test checks that the main one stays current.
        ImGuiContext *keep = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(ctx);
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::SetCurrentContext(keep);
    }
    ~ChildContext() { ImGui::DestroyContext(ctx); }
    // What its fields would be typed this frame, read back through its own table.
    std::string typed() {
        ImGuiContext *keep = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(ctx);
        std::string field_text;
        for (ImWchar c : ImGui::GetIO().InputQueueCharacters) utf8_append(field_text, c);
        std::string text = from_field_text(field_text);
        ImGui::SetCurrentContext(keep);
        return text;
    }
};

SDL_Event typed(const char *utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The zeroed event supplies the ending null, as the copy stops one byte short of the array.
    // Longer text would be cut, possibly inside a character.
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

TEST(ChildInput, TypedTextAboveTheBasicPlaneReachesOnlyItsOwnContext) {
    ImGuiContext *main = ImGui::CreateContext();
    ImGui::SetCurrentContext(main);
    {
        // The inner scope destroys both children before the main context goes.
        ChildContext a, b;
        feed_context(a.ctx, typed("я\U0001F389"));
        EXPECT_EQ(ImGui::GetCurrentContext(), main) << "the main window's context stays current";
        EXPECT_TRUE(ImGui::GetIO().InputQueueCharacters.empty()) << "nothing typed into the main window";
        EXPECT_EQ(a.typed(), "я\U0001F389");
        EXPECT_EQ(b.typed(), "") << "typed into another window";
        // B's own emoji gets B's stand-in; neither table knows the other's.
        feed_context(b.ctx, typed("\U0001F600"));
        EXPECT_EQ(b.typed(), "\U0001F600");
        EXPECT_EQ(a.typed(), "я\U0001F389");
        ImGui::SetCurrentContext(a.ctx);
        const std::string a_stand_in = to_field_text("\U0001F389");
        ImGui::SetCurrentContext(b.ctx);
        EXPECT_NE(from_field_text(a_stand_in), "\U0001F389");
        ImGui::SetCurrentContext(main);
        EXPECT_EQ(from_field_text(a_stand_in), a_stand_in) << "the main window's table never learnt it";
    }
    ImGui::DestroyContext(main);
}

}  // namespace
}  // namespace corvid
