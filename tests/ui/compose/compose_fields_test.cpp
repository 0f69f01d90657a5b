// The compose window's fields block: contact suggestions (matching, the
// keys, taking one by Tab, Enter or a click with typing going on at the
// end), the rows, the attachment chips with their sizes and the size
// warning, the error line and the priority.
#include "ui/compose/compose_fields.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>

#include "base/text.h"
#include "base/unicode_case.h"
#include "support/temp_dir.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/text_field.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;

Contact person(std::string email, std::string name = "") {
    Contact c;
    c.email = std::move(email);
    c.name = std::move(name);
    return c;
}

// A bare toolkit context drawing one compose window's fields block.
struct Fields : ::testing::Test {
    ImGuiContext *ctx = nullptr;
    DrawnTextLog drawn;
    // The block works on these through references handed over in frame(), so a test sets them
    // before a frame and reads the user's edits out of them after it.
    std::string to, cc, bcc, subject, error_text;
    std::vector<std::string> attachments;
    uint8_t priority = 3;
    bool show_cc_bcc = false, dirty = false;
    std::vector<Contact> contacts;
    ComposeFieldsState state;
    std::shared_ptr<const FoldedContacts> folded;

    // The folds of `contacts` as the test has it now.
    const FoldedContacts &folds() {
        // Building the folds anew picks up whatever the test has put into `contacts` since the
        // last frame. The member keeps them alive, so the returned reference holds until the next
        // call.
        folded = std::make_shared<const FoldedContacts>(contacts);
        return *folded;
    }

    void SetUp() override {
        set_english(false);
        ctx = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(940, 720);
        // The toolkit finds its named keys in KeysDown through this map, which is why press() can
        // index KeysDown by SDL scancode. A further key needs its own entry here before a test can
        // press it.
        io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
        io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
        io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
        io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
        io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels builds the font atlas, and NewFrame needs a built one. The pixels
        // themselves are not used, as nothing is rendered to a screen.
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        install_drawn_text_log(&drawn);
    }
    void TearDown() override {
        // The log is a member of the fixture, so it has to be uninstalled before the fixture goes
        // away.
        install_drawn_text_log(nullptr);
        ImGui::DestroyContext(ctx);
    }

    void frame(float seconds = 1.f / 60) {
        ImGuiIO &io = ImGui::GetIO();
        io.DeltaTime = seconds;
        // The log holds one frame only. A DrawnText pointer from an earlier find() must not be
        // used once another frame has run.
        drawn.clear();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##compose", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        show_compose_fields({.number = 7,
                             .to = to,
                             .cc = cc,
                             .bcc = bcc,
                             .subject = subject,
                             .attachments = attachments,
                             .priority = priority,
                             .show_cc_bcc = show_cc_bcc,
                             .dirty = dirty,
                             .error_text = error_text,
                             .contacts = folds(),
                             .state = state});
        ImGui::End();
        ImGui::Render();
    }
    void press(int scancode) {
        // A key press counts when the key goes from up to down between frames. The second frame,
        // with the key up, lets the next press of the same key count again.
        ImGui::GetIO().KeysDown[scancode] = true;
        frame();
        ImGui::GetIO().KeysDown[scancode] = false;
        frame();
    }
    void click(ImVec2 p) {
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = p;
        // The pointer rests on the spot for one frame before the button goes down, so the widget
        // below is already hovered. Press and release then get a frame each, since a toolkit
        // button by default acts on the release.
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    }
    // Where a drawn text sits (the test fails when it was not drawn).
    ImVec2 centre_of(std::string_view text) {
        const DrawnText *t = drawn.find(text);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. The point outside the window lets the test run on to its own checks without
        // hitting a widget.
        EXPECT_TRUE(t) << text;
        return t ? ImVec2((t->min.x + t->max.x) / 2, (t->min.y + t->max.y) / 2) : ImVec2(-1, -1);
    }
    // Gives the To field the keyboard with a click into it.
    void focus_to() {
        frame();
        const ImVec2 label = centre_of("До:");
        // The label itself takes no text; the input lies to its right, and 200 pixels from the
        // label's centre is inside it. The ASSERT below ends only this helper, not the test that
        // called it.
        click(ImVec2(label.x + 200, label.y));
        ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    }
    void type(const char *utf8) {
        add_input_text(utf8);
        frame();
    }
    // The suggestion rows drawn in the last frame: texts holding " <" or "@".
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (const auto &e : drawn.entries)
            if (!e.widget && e.text.find('@') != std::string::npos) out.push_back(e.text);
        return out;
    }
    // Ten contacts matching "ив": by address, by name only, in other letter case.
    void ten_contacts() {
        // Eleven entries, of which "Мария" is the one without "ив", so ten match. "Живка" has the
        // letters in the middle of the name, so a match need not start a word.
        contacts = {person("ivan@x.bg", "Петров, Иван"),
                    person("ivo@y.bg", "ИВО"),
                    person("m1@z.bg", "Ивайло"),
                    person("m2@z.bg", "Живка"),
                    person("m3@z.bg", "Ивета \"Ива\" Ив"),
                    person("other@z.bg", "Мария"),
                    person("m4@z.bg", "Ивана"),
                    person("m5@z.bg", "Ивелина"),
                    person("m6@z.bg", "Ивон"),
                    person("m7@z.bg", "Иван Ив"),
                    person("m8@z.bg", "ив")};
    }
};

TEST(ComposeSuggestions, WrittenAddressesAndTheFieldText) {
    struct Case {
        const char *text;
        Contact contact;
        const char *want;
    } cases[] = {
        {"ив", person("ivan@x.bg", "Иван"), "Иван <ivan@x.bg>, "},
        {"a@b.bg; ив", person("ivan@x.bg", "Петров, Иван"), "a@b.bg, \"Петров, Иван\" <ivan@x.bg>, "},
        {"a@b.bg, ив", person("ivan@x.bg", "Иван"), "a@b.bg, Иван <ivan@x.bg>, "},
        {"a@b.bg, c@d.bg;iv", person("ivan@x.bg"), "a@b.bg, c@d.bg, ivan@x.bg, "},
        {"x; y, iv", person("ivan@x.bg", "Ivan \"Vanyo\" P"), "x; y, \"Ivan \\\"Vanyo\\\" P\" <ivan@x.bg>, "},
        {"iv", person("ivan@x.bg", "<Ivan>"), "\"<Ivan>\" <ivan@x.bg>, "},
    };
    for (const auto &c : cases) EXPECT_EQ(text_with_suggestion(c.text, c.contact), c.want) << c.text;
}

TEST(ComposeSuggestions, MatchingAddressThenNameFirstEightInOrder) {
    std::vector<Contact> list = {person("petrov@x.bg", "Иван"),   // name only
                                 person("ana@y.bg", "Ана"),
                                 person("IVO@Y.BG")};         // address, other case
    // The query is the text after the last separator, without blanks around it and in lower case.
    // The calls below that pass a literal have to give it in that form themselves.
    EXPECT_EQ(recipient_query("a@b.bg;  ИВ "), "ив");
    EXPECT_EQ(recipient_query("a@b.bg, "), "");
    EXPECT_EQ(contact_suggestions(FoldedContacts(list), recipient_query("ИВ")), (std::vector<size_t>{0}));
    EXPECT_EQ(contact_suggestions(FoldedContacts(list), "iv"), (std::vector<size_t>{2}));
    // "и" is one letter but two bytes in UTF-8, so the minimum of two has to count characters, not
    // bytes. Both single letters do occur in the list and would match otherwise.
    EXPECT_TRUE(contact_suggestions(FoldedContacts(list), "и").empty());
    EXPECT_TRUE(contact_suggestions(FoldedContacts(list), "i").empty());
    EXPECT_TRUE(contact_suggestions(FoldedContacts(list), "").empty());
    // Twelve matches: the first eight in the list's order.
    std::vector<Contact> many;
    for (int i = 0; i < 12; ++i) many.push_back(person("user" + std::to_string(i) + "@x.bg"));
    EXPECT_EQ(contact_suggestions(FoldedContacts(many), "user"), (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// The walk lower-cases without copies; it must match what full Unicode
// lower-casing of the whole text gives, for every kind of text.
TEST(ComposeSuggestions, MatchingAgreesWithFullLowerCasing) {
    // Lower-casing can change a text's length: "İ" becomes "i" plus U+0307, three bytes for two,
    // and the Kelvin sign U+212A becomes a one-byte "k". The sigmas are here because their
    // lower-case form can depend on the letters around them, and one text holds bytes that are not
    // valid UTF-8.
    const std::vector<std::string> texts = {
        "ИВАН ПЕТРОВ", "Ѐлена ЏОН", "Яна Ърчева", "ѠМЕГА ѡмега", "ΣΟΦΙΑ Σ", "ΟΔΟΣ Α", "İstanbul", "\u212Aelvin",
        "Ünal ÖZ", "Ǆemal ǅ", "bad \xC3( \xFF byte", "ivan@X.BG", "Иван 12 Ab", "",
    };
    const std::vector<std::string> queries = {"ив", "ѐл", "џо", "ър", "ѡм", "σο", "σ ", "α ς", "α σ", "ας", "i\u0307s", "is",
                                              "ke", "ün", "ǆe", "\uFFFD(", "x.bg", "ан п", "2 ab", "n 1", "( "};
    for (const auto &text : texts) {
        for (const auto &q : queries) {
            const bool want = unicode_lower(text).find(q) != std::string::npos;
            const std::vector<Contact> one = {person("x@y.z", text)};
            EXPECT_EQ(!contact_suggestions(FoldedContacts(one), q).empty(), want) << text << " / " << q;
        }
    }
}

TEST_F(Fields, TenMatchesShowEightRowsAndTheArrowsWrap) {
    ten_contacts();
    focus_to();
    type("ив");
    frame();
    // "Мария" is passed over and the last two of the ten matches are cut off. Rows show the name
    // unquoted, with two spaces before the address, unlike the text that is written into the
    // field.
    const std::vector<std::string> shown = rows();
    ASSERT_EQ(shown.size(), 8u);
    EXPECT_EQ(shown[0], "Петров, Иван  <ivan@x.bg>");
    EXPECT_EQ(shown[1], "ИВО  <ivo@y.bg>");
    EXPECT_EQ(shown[4], "Ивета \"Ива\" Ив  <m3@z.bg>");
    EXPECT_EQ(state.to.highlighted, 0);
    press(SDL_SCANCODE_UP);
    EXPECT_EQ(state.to.highlighted, 7);
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(state.to.highlighted, 0);
    // Seven steps from row 0 reach row 7, the last of the eight; the press after the loop wraps
    // back to 0.
    for (int i = 0; i < 7; ++i) press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(state.to.highlighted, 7);
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(state.to.highlighted, 0);
}

TEST_F(Fields, OneLetterShowsNothing) {
    ten_contacts();
    focus_to();
    type("и");
    frame();
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(state.to.popup_shown);
    // Tab with nothing offered takes nothing.
    press(SDL_SCANCODE_TAB);
    EXPECT_EQ(to, "и");
}

// Tab and Enter take the highlighted contact; the field keeps the keyboard
// with the caret at the end, so typing goes on after the taken address.
TEST_F(Fields, TabOrEnterTakesTheHighlightedContactAndTypingGoesOn) {
    for (const int key : {SDL_SCANCODE_TAB, SDL_SCANCODE_RETURN}) {
        SCOPED_TRACE(key);
        ten_contacts();
        // The click lands beyond this short text, so the caret goes to its end and the typed
        // letters form a new part after the semicolon.
        to = "a@b.bg; ";
        subject.clear();
        dirty = false;
        focus_to();
        type("ив");
        frame();
        ASSERT_EQ(rows().size(), 8u);
        press(key);
        EXPECT_EQ(to, "a@b.bg, \"Петров, Иван\" <ivan@x.bg>, ");
        EXPECT_TRUE(dirty);
        EXPECT_EQ(state.to.highlighted, 0);
        type("z");
        EXPECT_EQ(to, "a@b.bg, \"Петров, Иван\" <ivan@x.bg>, z");
        // An empty subject shows that Tab did not also move the keyboard on to another field,
        // where the "z" would have gone.
        EXPECT_EQ(subject, "");
        // Click away, for the next round.
        click(ImVec2(900, 700));
    }
}

TEST_F(Fields, DownThenTabTakesTheSecond) {
    ten_contacts();
    focus_to();
    type("ив");
    press(SDL_SCANCODE_DOWN);
    press(SDL_SCANCODE_TAB);
    EXPECT_EQ(to, "ИВО <ivo@y.bg>, ");
}

TEST_F(Fields, AClickTakesARowAlthoughTheFieldLosesTheKeyboard) {
    ten_contacts();
    to = "a@b.bg, ";
    focus_to();
    type("ив");
    frame();
    // The position has to be read now, from the frame that drew the row. The press then takes the
    // keyboard from the To field, and the suggestions must outlast that for the row to be taken.
    const ImVec2 row = centre_of("Ивета \"Ива\" Ив  <m3@z.bg>");
    click(row);
    EXPECT_EQ(to, "a@b.bg, \"Ивета \\\"Ива\\\" Ив\" <m3@z.bg>, ");
    EXPECT_TRUE(dirty);
    frame();
    EXPECT_TRUE(rows().empty());
    type("q");
    EXPECT_EQ(to, "a@b.bg, \"Ивета \\\"Ива\\\" Ив\" <m3@z.bg>, q");
}

TEST_F(Fields, CcAndBccRowsFollowTheFlag) {
    frame();
    EXPECT_TRUE(drawn.contains("До:"));
    EXPECT_FALSE(drawn.contains("Копие:"));
    const DrawnText *button = drawn.find("Копие и скрито");
    ASSERT_TRUE(button);
    // Both corners are read before click() runs its first frame, which clears the log that
    // `button` points into.
    click(ImVec2((button->min.x + button->max.x) / 2, (button->min.y + button->max.y) / 2));
    EXPECT_TRUE(show_cc_bcc);
    frame();
    EXPECT_TRUE(drawn.contains("Копие:"));
    EXPECT_TRUE(drawn.contains("Скрито:"));
    EXPECT_TRUE(drawn.contains("Тема:"));
    EXPECT_FALSE(drawn.contains("Копие и скрито"));
}

TEST_F(Fields, ErrorLineInRedAndPriorityZeroBecomesNormal) {
    priority = 0;
    frame();
    EXPECT_EQ(priority, 3);
    // Replacing 0 by 3 is no edit by the user, so it must not mark the draft as changed.
    EXPECT_FALSE(dirty);
    EXPECT_FALSE(drawn.find_prefix("Невалиден"));
    error_text = "Невалиден адрес: x@";
    frame();
    const DrawnText *line = drawn.find("Невалиден адрес: x@");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->colour, (Rgba{0xE8, 0x48, 0x48, 255}));
}

// Chips show the file name and size; a file deleted after attaching shows
// 0 B once the sizes are read again; a click removes the chip, not the file.
TEST_F(Fields, ChipsShowSizesAndAClickRemovesOne) {
    test::TempDir dir;
    const auto sized = [&](const char *name, uintmax_t bytes) {
        const fs::path p = dir / name;
        test::write_file(p, "");
        // Resizing gives the file its length without writing out megabytes of content.
        fs::resize_file(p, bytes);
        return p.string();
    };
    attachments = {sized("offer.pdf", 1536), sized("photo.jpg", 5242880), sized("gone.txt", 700)};
    frame();
    // 1536 bytes are 1.5 KB and show as 2 KB, since kilobytes have no decimals; 5242880 is 5 x
    // 1048576 and shows as 5.0 MB.
    EXPECT_TRUE(drawn.contains("\uE723  offer.pdf  \u00B7  2 KB   \u2715"));
    EXPECT_TRUE(drawn.contains("\uE723  photo.jpg  \u00B7  5.0 MB   \u2715"));
    EXPECT_TRUE(drawn.contains("\uE723  gone.txt  \u00B7  700 B   \u2715"));
    fs::remove(dir / "gone.txt");
    // Sizes are kept between frames. One frame of 1.5 seconds makes them old enough to be read
    // again without the test having to sleep, and the next frame draws the new value.
    frame(1.5f);
    frame();
    EXPECT_TRUE(drawn.contains("\uE723  gone.txt  \u00B7  0 B   \u2715"));
    click(centre_of("\uE723  photo.jpg  \u00B7  5.0 MB   \u2715"));
    EXPECT_EQ(attachments.size(), 2u);
    EXPECT_TRUE(dirty);
    EXPECT_TRUE(fs::exists(dir / "photo.jpg"));
    frame();
    EXPECT_TRUE(drawn.find_prefix("\uE723  offer.pdf"));
    EXPECT_FALSE(drawn.find_prefix("\uE723  photo.jpg"));
}

TEST_F(Fields, SizeWarningAboveTwentyMebibytes) {
    test::TempDir dir;
    // The limit is 20 x 1048576 = 20971520 bytes, and only a total above it warns. Two files of
    // 10485760 reach it exactly and stay quiet; one byte more warns, though it still shows as 20.0
    // MB. A missing file adds nothing to the total.
    struct Case {
        uintmax_t first, second;
        bool missing;  // a third path that does not exist
        const char *warning;  // nullptr: none
    } cases[] = {
        {10485760, 10485760, true, nullptr},
        {10485760, 10485761, false, "\uE7BA 20.0 MB — много сървъри приемат до 20–25 MB"},
        {20971520, 0, false, nullptr},
        {31457280, 1, true, "\uE7BA 30.0 MB — много сървъри приемат до 20–25 MB"},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(round);
        // New names in each round keep a size remembered from an earlier round out of this one.
        const fs::path a = dir / ("a" + std::to_string(round)), b = dir / ("b" + std::to_string(round));
        ++round;
        test::write_file(a, "");
        test::write_file(b, "");
        fs::resize_file(a, c.first);
        fs::resize_file(b, c.second);
        attachments = {a.string(), b.string()};
        if (c.missing) attachments.push_back((dir / "missing.bin").string());
        frame();
        const DrawnText *w = drawn.find_prefix("\uE7BA");
        if (c.warning) {
            ASSERT_TRUE(w);
            EXPECT_EQ(w->text, c.warning);
            EXPECT_EQ(w->colour, (Rgba{0xFF, 0x79, 0x00, 255}));
        } else {
            // The text after << is evaluated only when the check fails, so a null w is not
            // dereferenced.
            EXPECT_FALSE(w) << w->text;
        }
    }
}

}  // namespace
}  // namespace corvid
