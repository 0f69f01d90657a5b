// The compose toolbar, its drop-downs and the two body editors in headless
// frames with the real fonts, as a user meets them: buttons found by what
// they drew, clicks, keys, and what the draft holds afterwards.
#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "base/text.h"
#include "outgoing/company_template.h"
#include "platform/desktop_commands.h"
#include "ui/compose/body_editors.h"
#include "ui/compose/compose_toolbar.h"
#include "ui/compose/editor_ops.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/text_field.h"
#include "style_markers.h"

namespace corvid {
namespace {

using test::B, test::I, test::U;

// Answers at once with the paths set beforehand, and keeps the count and the last request, so a
// test can see that the dialog was asked for and with what filter.
struct FakeOpenFiles : OpenFilesDialog {
    std::vector<std::filesystem::path> answer;
    int asked = 0;
    OpenFilesRequest last;
    std::vector<std::filesystem::path> ask(const OpenFilesRequest &r) override {
        ++asked;
        last = r;
        return answer;
    }
};

// One compose window's toolbar, body editor and subject field.
struct Window {
    Draft draft;
    bool dirty = false;
    std::string error_text;
    StyledEditStates states;
    // Has a value from the first opening of the link drop-down until a link is inserted; closing
    // the drop-down without inserting keeps the text.
    std::optional<std::string> link;
    std::string signature;
    std::vector<std::filesystem::path> attached;
    std::vector<std::filesystem::path> clipboard_files;
    FakeOpenFiles open_files;
    std::string subject;
    // A request for one frame: frame() hands it on and clears it.
    bool focus_body = false;
    bool drag_hover = false;
    std::string templ;  // the template in force
};

struct ComposeEditorFrames : ::testing::Test {
    ImGuiContext *ctx = nullptr;
    Window win;
    DrawnTextLog drawn;
    // The body editor's ImGui id, worked out anew in each frame, so it is 0 until the first one.
    ImGuiID field = 0;
    ImVec2 display{940, 720};
    // The editor's top left corner on the screen as of the last frame. It depends on the toolbar's
    // height, so run a frame before using it.
    ImVec2 body_min;

    void SetUp() override {
        ctx = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        // Keeps ImGui from reading or writing its settings file, which would carry window state
        // from one run to the next.
        io.IniFilename = nullptr;
        load_fonts(*io.Fonts, system_fonts_dir(), 15);
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        // ImGui needs a built font atlas before the first NewFrame, and asking for the pixels
        // builds it. The pixels themselves go unused, as nothing reaches a screen.
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        install_drawn_text_log(&drawn);
        // The tests find buttons and hints by their Bulgarian labels.
        set_english(false);
    }
    void TearDown() override {
        install_drawn_text_log(nullptr);
        ImGui::DestroyContext(ctx);
    }
    // Runs one whole frame: subject, toolbar, then body. The log is emptied first, so it describes
    // the latest frame only, and pointers found in it earlier must not be used after this call.
    void frame(Window &w) {
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = display;
        io.DeltaTime = 1.f / 60;
        drawn.clear();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(display);
        ImGui::Begin("compose", nullptr, ImGuiWindowFlags_NoDecoration);
        // An id depends on the window it is asked in, so this has to come after Begin and use the
        // editor's own label; the toolbar needs it before the editor is drawn.
        field = ImGui::GetID("##body");
        text_field("##subject", w.subject);
        ComposeToolbarTarget t{w.draft,
                               w.dirty,
                               w.error_text,
                               w.states,
                               field,
                               w.link,
                               w.signature,
                               &w.open_files,
                               [&w] { return w.clipboard_files; },
                               [&w](const std::vector<std::filesystem::path> &p) {
                                   w.attached.insert(w.attached.end(), p.begin(), p.end());
                               },
                               nullptr};
        show_compose_toolbar(t);
        BodyEditorTarget body{w.draft.body, w.dirty, w.states, field};
        BodyEditorFrame f;
        // exchange passes the request on and resets it in one step, so the next frame does not
        // take the focus again.
        f.focus_now = std::exchange(w.focus_body, false);
        f.drag_hover = w.drag_hover;
        body_min = ImGui::GetCursorScreenPos();
        const ImVec2 size = ImGui::GetContentRegionAvail();
        if (uses_template_editor(w.templ)) show_template_editor(body, w.templ, size, f);
        else show_body_editor(body, size, f);
        ImGui::End();
        ImGui::Render();
    }
    void frame() { frame(win); }
    // Three frames: the pointer arrives, the button goes down, the button comes up. ImGui works
    // out what is hovered and reports a click from the change between frames, so they cannot be
    // merged.
    void click(ImVec2 p, Window &w) {
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = p;
        frame(w);
        io.MouseDown[0] = true;
        frame(w);
        io.MouseDown[0] = false;
        frame(w);
    }
    void click(ImVec2 p) { click(p, win); }
    static ImVec2 centre(const DrawnText *t) { return ImVec2((t->min.x + t->max.x) / 2, (t->min.y + t->max.y) / 2); }
    void click_icon(char32_t icon, Window &w) {
        // A fresh frame shows the icon where it is now; the layout may have moved since the last
        // one.
        frame(w);
        // A failed ASSERT leaves this helper only. The test goes on without the click, so later
        // failures may follow from this one.
        const DrawnText *b = drawn.find_icon(icon);
        ASSERT_NE(b, nullptr) << std::hex << uint32_t(icon);
        click(centre(b), w);
    }
    void click_icon(char32_t icon) { click_icon(icon, win); }
    void click_text(std::string_view text, Window &w) {
        frame(w);
        const DrawnText *b = drawn.find(text);
        ASSERT_NE(b, nullptr) << text;
        click(centre(b), w);
    }
    void click_text(std::string_view text) { click_text(text, win); }
    // The keys go down together for one frame and come up in the next, so a later press of the
    // same key counts as new. Ctrl stays down through both frames.
    void keys(std::initializer_list<int> scancodes, bool ctrl) {
        ImGuiIO &io = ImGui::GetIO();
        io.KeyCtrl = ctrl;
        for (int k : scancodes) io.KeysDown[k] = true;
        frame();
        for (int k : scancodes) io.KeysDown[k] = false;
        frame();
        io.KeyCtrl = false;
    }
    const StyledEditState &st() { return win.states.get(field); }
    void focus_body_at_end() {
        frame();
        // Well below the short text these tests use, so the caret lands after its last character.
        click(ImVec2(body_min.x + 300, body_min.y + 200));
        ASSERT_EQ(ImGui::GetActiveID(), field);
    }
};

TEST_F(ComposeEditorFrames, StyleButtonsOnANeverFocusedEditor) {
    win.draft.body = "Hello";
    click_icon(0xE8DD);  // Bold
    EXPECT_EQ(win.draft.body, "Hello" + B + B);
    EXPECT_TRUE(win.dirty);
    // Five letters and the opening marker come before the caret: a marker counts as one character,
    // and 6 is the place between the two.
    EXPECT_EQ(cursor_char_range(win.states, field, win.draft.body), (CharRange{6, 6}));
    EXPECT_EQ(ImGui::GetActiveID(), field) << "the body has the keyboard focus";
    // Typed text lands between the markers.
    add_input_text("x");
    // Queued text reaches the focused field in the next frame.
    frame();
    EXPECT_EQ(win.draft.body, "Hello" + B + "x" + B);
    // Clear formatting with nothing selected removes every marker.
    click_icon(0xE894);
    EXPECT_EQ(win.draft.body, "Hellox");
}

TEST_F(ComposeEditorFrames, ReadReceiptPriorityAndSignature) {
    click_icon(0xE7B3);
    EXPECT_TRUE(win.draft.read_receipt);
    // The click changed the draft after or while the icon was drawn, so its colour is looked up in
    // a new frame.
    frame();
    EXPECT_EQ(drawn.find_icon(0xE7B3)->colour, kAccent) << "lit while on";
    click_icon(0xE7B3);
    EXPECT_FALSE(win.draft.read_receipt);
    EXPECT_TRUE(win.dirty);
    // Priority: lit only at 1; Normal on a Low draft stores 3 and closes the drop-down.
    for (uint8_t p : {0, 1, 3, 5}) {
        // Set on the draft directly, so the icon's colour is checked apart from the drop-down.
        win.draft.priority = p;
        frame();
        EXPECT_EQ(drawn.find_icon(0xE8C9)->colour == kAccent, p == 1) << int(p);
    }
    // The loop leaves the priority at 5, so picking Normal has something to change.
    click_icon(0xE8C9);
    click_text("Нормален");
    EXPECT_EQ(win.draft.priority, 3);
    frame();
    EXPECT_FALSE(drawn.contains("Висок"));
    // Insert signature: nothing without one, else at the caret.
    win.draft.body = "Hi";
    click_icon(0xEE56);
    EXPECT_EQ(win.draft.body, "Hi");
    win.signature = "Ivan";
    click_icon(0xEE56);
    // The signature starts on a line of its own after the "-- " separator, whose trailing space
    // belongs to it.
    EXPECT_EQ(win.draft.body, "Hi\n-- \nIvan\n");
}

TEST_F(ComposeEditorFrames, AttachMenu) {
    click_icon(0xE723);
    click_text("Постави от клипборда");
    // With no files on the clipboard the choice reports an error and attaches nothing.
    EXPECT_EQ(win.error_text, "В клипборда няма файлове или картинка.");
    EXPECT_TRUE(win.attached.empty());
    win.clipboard_files = {"/tmp/a.png"};
    click_icon(0xE723);
    click_text("Постави от клипборда");
    EXPECT_EQ(win.attached, (std::vector<std::filesystem::path>{"/tmp/a.png"}));
    EXPECT_EQ(win.error_text, "В клипборда няма файлове или картинка.") << "a success leaves it";
    win.open_files.answer = {"/tmp/b.pdf"};
    click_icon(0xE723);
    click_text("Прикачи файлове…");
    EXPECT_EQ(win.open_files.asked, 1);
    EXPECT_TRUE(win.open_files.last.filter_name.empty() && win.open_files.last.extensions.empty()) << "no file-type filter";
    // Files from the dialog are added after the pasted one, which stays.
    EXPECT_EQ(win.attached.back(), "/tmp/b.pdf");
}

TEST_F(ComposeEditorFrames, LinkBufferPerWindow) {
    win.draft.body = "see";
    click_icon(0xE71B);
    ASSERT_TRUE(win.link.has_value());
    // Opening the drop-down fills an empty buffer with the scheme.
    EXPECT_EQ(*win.link, "https://");
    click_text("Вмъкни");
    EXPECT_EQ(win.draft.body, "see") << "the bare scheme inserts nothing";
    // Typed into the buffer, closed, opened again: kept.
    *win.link = "https://example.org/a ";
    // A click far from the drop-down closes it; the next frame shows that it is gone.
    click(ImVec2(900, 700));
    frame();
    EXPECT_FALSE(drawn.contains("Вмъкни"));
    Window other;
    // Both windows are drawn with the same ImGui ids, so the difference can only come from the
    // buffer each Window holds.
    click_icon(0xE71B, other);
    EXPECT_EQ(*other.link, "https://") << "another window has its own";
    click(ImVec2(900, 700), other);
    click_icon(0xE71B);
    EXPECT_EQ(*win.link, "https://example.org/a ");
    click_text("Вмъкни");
    // A space is put between the word and the link, and just one follows it, the typed one
    // included.
    EXPECT_EQ(win.draft.body, "see https://example.org/a ");
    EXPECT_FALSE(win.link.has_value());
    click_icon(0xE71B);
    EXPECT_EQ(*win.link, "https://");
}

TEST_F(ComposeEditorFrames, EmojiPickReplacesTheSelectedWord) {
    win.draft.body = "a word here";
    frame();
    // Characters 2 to 6 of the body are "word".
    set_text_cursor(win.states, field, 2, 6);
    click_icon(0xE76E);
    frame();
    ASSERT_TRUE(drawn.contains("🎉"));
    int cells = 0;
    // Picks the emoji cells out of everything drawn: widgets at least 30 wide that are neither an
    // icon nor the "1." list button, whose label is plain text too.
    for (const auto &e : drawn.entries) cells += e.widget && e.icon == 0 && e.text != "1." && e.max.x - e.min.x >= 30;
    EXPECT_EQ(cells, 40);
    click_text("🎉");
    EXPECT_EQ(win.draft.body, "a 🎉 here");
    // The emoji counts as one character although it takes four bytes, so the caret after it is at
    // 3.
    EXPECT_EQ(cursor_char_range(win.states, field, win.draft.body), (CharRange{3, 3}));
    frame();
    EXPECT_FALSE(drawn.contains("😀")) << "the pick closes the drop-down";
}

TEST_F(ComposeEditorFrames, ListButtons) {
    win.draft.body = "one\ntwo";
    frame();
    // Seven characters, the line break included: both lines are selected.
    set_text_cursor(win.states, field, 0, 7);
    click_icon(0xE8FD);
    EXPECT_EQ(win.draft.body, "• one\n• two");
    click_text("1.");
    // The second button works on both lines as well, so the selection outlives the first click.
    // Numbers go in front of the bullets and do not replace them.
    EXPECT_EQ(win.draft.body, "1. • one\n2. • two");
}

TEST_F(ComposeEditorFrames, StyleShortcutsNeedTheBodysFocus) {
    win.draft.body = "abc";
    focus_body_at_end();
    // All three are pressed in the same frame and listed in reverse, so the order of the markers
    // comes from the editor and not from the keys. Each pair is put inside the one before it, with
    // the caret in the middle.
    keys({SDL_SCANCODE_U, SDL_SCANCODE_I, SDL_SCANCODE_B}, true);
    EXPECT_EQ(win.draft.body, "abc" + B + I + U + U + I + B) << "bold, italic, underline in that order";
    EXPECT_TRUE(win.dirty);
    // B without Ctrl types the letter.
    add_input_text("b");
    frame();
    EXPECT_EQ(win.draft.body, "abc" + B + I + U + "b" + U + I + B);
    // With the focus in the subject, the body is left alone.
    win.draft.body = "abc";
    frame();
    // Lands in the subject field at the top of the window and takes the focus from the body.
    click(ImVec2(20, 10));
    ASSERT_NE(ImGui::GetActiveID(), field);
    keys({SDL_SCANCODE_B}, true);
    EXPECT_EQ(win.draft.body, "abc");
}

TEST_F(ComposeEditorFrames, StandardEditorHintFocusAndDrop) {
    frame();
    EXPECT_TRUE(drawn.contains("Напиши писмото тук"));
    win.draft.body = "Reply above\n> quoted";
    win.focus_body = true;
    frame();
    EXPECT_EQ(ImGui::GetActiveID(), field);
    // The caret goes to the start, above the quoted text, and not to the end.
    EXPECT_EQ(cursor_char_range(win.states, field, win.draft.body), (CharRange{0, 0}));
    EXPECT_FALSE(win.focus_body);
    win.draft.body.clear();
    // The hint needs an empty body and files held over the window; it goes away with the frame in
    // which the files are gone.
    win.drag_hover = true;
    frame();
    EXPECT_TRUE(drawn.contains("Пусни файловете тук, за да ги прикачиш"));
    win.drag_hover = false;
    frame();
    EXPECT_FALSE(drawn.contains("Пусни файловете тук, за да ги прикачиш"));
}

TEST_F(ComposeEditorFrames, TemplateEditorChosenByTheHeaderColour) {
    EXPECT_TRUE(uses_template_editor(kCompanyTemplate));
    // This template has places for the content and the signature and still gets the standard
    // editor, so those two do not decide.
    EXPECT_FALSE(uses_template_editor("<p>{{content}}</p><!--signature-->"));
    win.templ = std::string(kCompanyTemplate);
    // Narrower than the column's full 700, so the column has no margin to centre in and its place
    // can be given exactly.
    display = ImVec2(600, 720);
    frame();
    EXPECT_TRUE(drawn.contains("Пиши тук…"));
    EXPECT_FALSE(drawn.contains("Напиши писмото тук"));
    // The column fills a window narrower than 700: its heading sits 40 in from the left.
    const DrawnText *heading = drawn.find("С Ъ О Б Щ Е Н И Е");
    ASSERT_NE(heading, nullptr);
    EXPECT_NEAR(heading->min.x, body_min.x + 40, 1.5);
    // The template's signature under the body: the second line white.
    // (The tagline of the header band says the same, in its own grey.)
    const auto named = drawn.all("Corvid Mail");
    // Entries come in drawing order: the band at the top first, the signature under the body last.
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named.front()->colour, rgb(0x555566));
    const DrawnText *second = named.back();
    EXPECT_EQ(second->colour, rgb(0xFFFFFF));
    EXPECT_EQ(drawn.find("Rivorovorori")->colour, rgb(0xC8C8D8));
    // A wider window centres the column.
    display = ImVec2(940, 720);
    frame();
    // In a width of 940 a column of 700 leaves 120 on each side, a little less after the window's
    // padding, hence more than 100 further right than before.
    EXPECT_GT(drawn.find("С Ъ О Б Щ Е Н И Е")->min.x, body_min.x + 40 + 100);
    // Typing into it, and the drop hint.
    win.focus_body = true;
    // The focus has to be taken in a frame of its own before the text is queued, or the text would
    // have no field to go to.
    frame();
    add_input_text("Здравей");
    frame();
    EXPECT_EQ(win.draft.body, "Здравей");
    win.draft.body.clear();
    win.drag_hover = true;
    frame();
    EXPECT_TRUE(drawn.contains("Пусни файловете тук, за да ги прикачиш"));
}

}  // namespace
}  // namespace corvid
