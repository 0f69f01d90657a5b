// Characters above U+FFFF survive the toolkit's 16-bit text fields: typed
// next to, pasted, copied, with private-use characters of their own, and
// with a table per toolkit context.
#include "ui/kit/text_field.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>

#include "base/utf8.h"
#include "headless.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

// A bare toolkit context drawing one field in one window.
struct FieldContext {
    ImGuiContext *ctx = ImGui::CreateContext();
    std::string value;
    bool changed = false;
    FieldContext() {
        ImGui::SetCurrentContext(ctx);
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(400, 200);
        io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
        io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
        io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
        io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
    ~FieldContext() { ImGui::DestroyContext(ctx); }
    void frame(bool focus = false) {
        ImGui::SetCurrentContext(ctx);
        ImGui::GetIO().DeltaTime = 1.f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("w");
        if (focus) ImGui::SetKeyboardFocusHere();
        changed = text_field("##field", value) || changed;
        ImGui::End();
        ImGui::Render();
    }
    // Holds Ctrl and presses `key` for one frame.
    void shortcut(int scancode) {
        ImGuiIO &io = ImGui::GetIO();
        io.KeyCtrl = true;
        io.KeysDown[scancode] = true;
        frame();
        io.KeysDown[scancode] = false;
        io.KeyCtrl = false;
        frame();
    }
};

TEST(TextField, PasteAndCopyKeepCharactersAboveTheBasicPlane) {
    FieldContext f;
    f.frame(true);
    f.frame();
    f.frame();
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    // What another program left on the clipboard.
    const std::string pasted = "a\U0001F600b";
    GImGui->ClipboardHandlerData.resize(static_cast<int>(pasted.size() + 1));
    std::memcpy(GImGui->ClipboardHandlerData.Data, pasted.c_str(), pasted.size() + 1);
    f.shortcut(SDL_SCANCODE_V);
    EXPECT_TRUE(f.changed);
    EXPECT_EQ(f.value, "a\U0001F600b");
    // Select all and copy: the clipboard gets the text whole.
    f.shortcut(SDL_SCANCODE_A);
    f.shortcut(SDL_SCANCODE_C);
    EXPECT_STREQ(GImGui->ClipboardHandlerData.begin(), "a\U0001F600b");
}

TEST(TextField, TypedCharactersAboveTheBasicPlaneAreKept) {
    // The toolkit drops typed private-use characters, the stand-ins among them.
    const struct {
        const char *what, *start;
        std::vector<const char *> typed;  // one batch of typed text per frame
        bool select_all;
        const char *want;
    } cases[] = {
        {"an emoji after a word", "Оферта ", {"\U0001F389"}, false, "Оферта \U0001F389"},
        {"letters and emoji in order in one frame", "", {"a", "\U0001F389", "b"}, false, "a\U0001F389b"},
        {"frame after frame", "x", {"\U0001F600"}, false, "x\U0001F600"},
        {"over a selection", "old", {"\U0001F389!"}, true, "\U0001F389!"},
    };
    for (const auto &c : cases) {
        FieldContext f;
        f.value = c.start;
        f.frame(true);
        f.frame();
        f.frame();
        ASSERT_TRUE(ImGui::GetIO().WantTextInput) << c.what;
        ImGuiIO &io = ImGui::GetIO();
        if (c.select_all) {
            f.shortcut(SDL_SCANCODE_A);
        } else {
            io.KeysDown[SDL_SCANCODE_END] = true;
            f.frame();
            io.KeysDown[SDL_SCANCODE_END] = false;
            f.frame();
        }
        f.changed = false;
        for (const char *t : c.typed) add_input_text(t);
        f.frame();
        EXPECT_TRUE(f.changed) << c.what;
        EXPECT_EQ(f.value, c.want) << c.what;
        // A second emoji in the next frame goes after the first.
        add_input_text("\U0001F642");
        f.frame();
        EXPECT_EQ(f.value, std::string(c.want) + "\U0001F642") << c.what;
    }
}

TEST(TextField, PrivateUseCharactersStayThemselves) {
    FieldContext f;
    ImGui::SetCurrentContext(f.ctx);
    const std::string emoji = to_field_text("\U0001F642");
    // A private-use character that happens to equal the emoji's stand-in.
    const std::string tricky = emoji + "\U0001F642" + "\uE000\uE8BB";
    const std::string field = to_field_text(tricky);
    EXPECT_EQ(from_field_text(field), tricky);
    // Stand-ins are never an icon code point nor a style marker, and all basic-plane.
    for (size_t i = 0; i < field.size();) {
        const char32_t c = utf8_next(field, i);
        EXPECT_LE(c, 0xFFFFu);
    }
    // The style marker and an icon code point typed as themselves stay as they are.
    EXPECT_NE(field.find("\uE000\uE8BB"), std::string::npos);
}

TEST(TextField, EachContextHasItsOwnTable) {
    FieldContext a;
    ImGui::SetCurrentContext(a.ctx);
    const std::string in_a = to_field_text("x\U0001F600");
    ASSERT_NE(in_a, "x\U0001F600");
    FieldContext b;
    ImGui::SetCurrentContext(b.ctx);
    // A's stand-in means nothing in B: it stays the character it is.
    EXPECT_EQ(from_field_text(in_a), in_a);
    ImGui::SetCurrentContext(a.ctx);
    EXPECT_EQ(from_field_text(in_a), "x\U0001F600");
}

struct SearchBox : test::Headless {};

TEST_F(SearchBox, TypingNextToAnEmojiKeepsIt) {
    app.search_text = "\U0001F642 invoice";
    frame(t0);
    // The box runs from 479 to 901 across a 1360-point bar: a click right of the text puts the cursor at its end.
    click(ImVec2(880, 18));
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    type("s");
    next_frame();
    EXPECT_EQ(app.search_text, "\U0001F642 invoices");
    frame(clock + 400ms);
    ASSERT_FALSE(engine->lists.empty());
    EXPECT_EQ(engine->lists.back().search, "\U0001F642 invoices");
    EXPECT_EQ(app.active_search, "\U0001F642 invoices");
}

}  // namespace
}  // namespace corvid
