// The attachment strip in headless frames over the recording engine: chip
// labels and sizes, the question before opening program types, chips of
// equal names, the drag file prepared once (also when it failed), the drag
// out and its two toasts, the save menu with Downloads names, and the free
// names in the Downloads folder.
#include "ui/reader/attachment_strip.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "headless.h"
#include "platform/shell_open.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

constexpr char32_t kIconAttachment = 0xE723;

// A message with one attachment per (name, bytes) pair, as stored.
std::string raw_with(const std::vector<std::pair<std::string, std::string>> &parts) {
    std::string raw =
        "From: Ann <ann@x.org>\r\nSubject: Files\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nSee.\r\n";
    for (const auto &[name, bytes] : parts)
        raw += "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" +
               name + "\"\r\n\r\n" + bytes + "\r\n";
    return raw + "--b--\r\n";
}

struct Strip : test::Headless {
    TempDir dir;
    ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").string()};
    ScopedEnv home{"HOME", (dir / "home").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    bool was_english = is_english();
    std::vector<std::vector<fs::path>> dragged;  // what the drag source was handed
    bool drop_taken = true;

    void SetUp() override {
        Headless::SetUp();
        set_english(true);
        fs::create_directories(dir / "home" / "Downloads");
        app.drag_files_out = [this](const std::vector<fs::path> &files) {
            dragged.push_back(files);
            return drop_taken;
        };
    }
    void TearDown() override {
        set_english(was_english);
        Headless::TearDown();
    }
    // Opens message `id` in the reader with the attachments of its stored
    // source (or of `raw` when the store is not to hold it).
    void open(int64_t id, const std::string &raw, bool stored = true) {
        if (stored) engine->bodies[id] = raw;
        app.reader_view = std::make_unique<MessageView>(parse_message_view(raw, id, 1, 1));
        app.selected = id;
        frame(t0);
        next_frame();
    }
    // The chips drawn in the last frame, in order.
    std::vector<const DrawnText *> chips() const {
        std::vector<const DrawnText *> out;
        for (const DrawnText &t : drawn.entries)
            if (t.widget && t.icon == kIconAttachment) out.push_back(&t);
        return out;
    }
    ImVec2 chip_centre(size_t i) const {
        const auto all = chips();
        EXPECT_LT(i, all.size());
        if (i >= all.size()) return ImVec2(-100, -100);
        return ImVec2((all[i]->min.x + all[i]->max.x) / 2, (all[i]->min.y + all[i]->max.y) / 2);
    }
    ImVec2 centre_of(std::string_view text) const {
        const DrawnText *t = drawn.find(text);
        EXPECT_NE(t, nullptr) << text;
        if (!t) return ImVec2(-100, -100);
        return ImVec2((t->min.x + t->max.x) / 2, (t->min.y + t->max.y) / 2);
    }
    fs::path drag_file(int64_t id, uint64_t index, std::string_view name) const {
        return dir / "cache" / "corvidmail" / fmt::format("drag-{}-{}", id, index) / std::string(name);
    }
    // Press on the chip, move while holding, then let go: one drag.
    void drag_chip(size_t i) {
        const ImVec2 at = chip_centre(i);
        drag(at, ImVec2(at.x + 80, at.y + 120));
        release();
    }
    std::vector<std::string> toast_texts() const {
        std::vector<std::string> out;
        for (const Toast &t : app.toasts) out.push_back(t.text);
        return out;
    }
};

TEST(AttachmentChip, LabelsWithSizes) {
    const struct {
        uint64_t size;
        const char *text;
    } sizes[] = {
        {0, "0 B"},          {1023, "1023 B"},       {1024, "1 KB"},   {1536, "2 KB"},
        {2560, "2 KB"},      {1048575, "1024 KB"},   {1048576, "1.0 MB"}, {5000000, "4.8 MB"},
    };
    for (const auto &c : sizes) {
        AttachmentInfo a{"a/b.pdf", "application/pdf", 0, c.size};
        EXPECT_EQ(attachment_chip_label(a), "\uE723  a_b.pdf  \u00B7  " + std::string(c.text)) << c.size;
    }
}

TEST(AttachmentNames, DownloadsNamesAreFreeAndFit) {
    TempDir dir;
    for (const char *taken : {"report.pdf", "report (1).pdf", "archive.tar.gz", ".profile", "notes"})
        test::write_file(dir / taken, "x");
    fs::create_symlink(dir / "nowhere", dir / "link.txt");  // a dangling link still takes its name
    const struct {
        const char *name;
        const char *expected;
    } cases[] = {
        {"report.pdf", "report (2).pdf"}, {"archive.tar.gz", "archive.tar (1).gz"}, {".profile", ".profile (1)"},
        {"notes", "notes (1)"},          {"link.txt", "link (1).txt"},            {"a:b?.pdf", "a_b_.pdf"},
        {"new.txt", "new.txt"},
    };
    for (const auto &c : cases) EXPECT_EQ(unique_download_path(dir.path(), c.name), dir / c.expected) << c.name;

    // A 150-letter Cyrillic name keeps ".pdf" within the 255-byte name limit.
    std::string cyrillic;
    for (int i = 0; i < 150; ++i) cyrillic += "\xD0\xB6";
    const std::string fitted = attachment_file_name(cyrillic + ".pdf");
    EXPECT_LE(fitted.size(), 255u);
    EXPECT_TRUE(fitted.ends_with(".pdf")) << fitted;
    // At the limit, each candidate still differs: the number always has room.
    test::write_file(dir / fitted, "x");
    const fs::path next = unique_download_path(dir.path(), cyrillic + ".pdf");
    EXPECT_NE(next.filename().string(), fitted);
    EXPECT_LE(next.filename().string().size(), 255u);
    EXPECT_TRUE(next.filename().string().ends_with(" (1).pdf")) << next;
}

// A name with a right-to-left override, or one too long for a file name,
// shows on its chip as it is saved.
TEST_F(Strip, ChipsShowTheNameAsSaved) {
    std::string cyrillic;
    for (int i = 0; i < 150; ++i) cyrillic += "\xD0\xB6";
    open(16, raw_with({{"report.pdf\u202Egpj.exe", "MZ"}, {cyrillic + ".pdf", "%PDF"}}));
    ASSERT_EQ(chips().size(), 2u);
    EXPECT_EQ(chips()[0]->text, "\uE723  report.pdfgpj.exe  \u00B7  2 B");
    EXPECT_EQ(chips()[1]->text, "\uE723  " + attachment_file_name(cyrillic + ".pdf") + "  \u00B7  4 B");
    EXPECT_TRUE(attachment_file_name(cyrillic + ".pdf").ends_with(".pdf"));

    click(chip_centre(0), false, false, 1);
    next_frame();
    click(centre_of("Save to Downloads"));
    ASSERT_EQ(engine->attachments_saved.size(), 1u);
    EXPECT_EQ(engine->attachments_saved[0].path, dir / "home" / "Downloads" / "report.pdfgpj.exe");
}

TEST_F(Strip, ProgramTypesAskAndOthersOpen) {
    open(7, raw_with({{"Invoice.PDF.EXE", "MZ"}, {"notes", "n"}, {"run.exe.", "MZ"}}));
    ASSERT_EQ(chips().size(), 3u);
    EXPECT_TRUE(drawn.contains("Save all…"));

    click(chip_centre(0));
    ASSERT_TRUE(app.dialogs.confirm);
    const auto *ask = std::get_if<confirm::OpenExecutable>(&*app.dialogs.confirm);
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->file_name, "Invoice.PDF.EXE");
    EXPECT_EQ(ask->message_id, 7);
    EXPECT_EQ(ask->attachment_index, app.reader_view->attachments[0].index);
    EXPECT_TRUE(engine->attachments_opened.empty()) << "nothing opens before the answer";

    app.dialogs.confirm.reset();
    next_frame();
    click(chip_centre(1));
    EXPECT_FALSE(app.dialogs.confirm);
    ASSERT_EQ(engine->attachments_opened.size(), 1u);
    EXPECT_EQ(engine->attachments_opened[0],
              (test::RecordingEngine::AttachmentOpen{7, app.reader_view->attachments[1].index, false}));

    // Its written name loses the last dot and would run: asked too.
    click(chip_centre(2));
    EXPECT_TRUE(app.dialogs.confirm);
    EXPECT_EQ(engine->attachments_opened.size(), 1u);
}

TEST_F(Strip, EqualNamesWithMarkupStayWholeAndApart) {
    open(8, raw_with({{"a##b.pdf", "1"}, {"a##b.pdf", "2"}}));
    const auto all = chips();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->text, "\uE723  a##b.pdf  \u00B7  1 B");
    EXPECT_EQ(all[1]->text, all[0]->text);
    EXPECT_GT(all[1]->min.x, all[0]->max.x);
    click(chip_centre(1));
    ASSERT_EQ(engine->attachments_opened.size(), 1u);
    EXPECT_EQ(engine->attachments_opened[0].index, app.reader_view->attachments[1].index);
}

TEST_F(Strip, OneAttachmentHasNoSaveAll) {
    open(9, raw_with({{"one.pdf", "1"}}));
    EXPECT_EQ(chips().size(), 1u);
    EXPECT_FALSE(drawn.contains("Save all…"));
}

TEST_F(Strip, HoverPreparesTheDragFileOnceInsideItsFolder) {
    open(11, raw_with({{"../../x.sh", "#!/bin/sh\necho hi\n"}, {"report.pdf", "%PDF"}}));
    move_to(chip_centre(0));
    next_frame();
    const fs::path file = drag_file(11, 0, ".._.._x.sh");
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(test::read_file(file), "#!/bin/sh\necho hi\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(dir / "x.sh"));
    EXPECT_FALSE(fs::exists(dir / "cache" / "x.sh"));
    ASSERT_EQ(app.drag_out_files.count({11, 0}), 1u);
    EXPECT_EQ(app.drag_out_files[std::make_pair(int64_t{11}, uint64_t{0})], file);

    // Resting there, and dragging, prepares nothing again.
    next_frame();
    next_frame();
    drag_chip(0);
    EXPECT_EQ(engine->bodies_loaded, std::vector<int64_t>{11});
    ASSERT_EQ(dragged.size(), 1u) << "one press, one drag";
    EXPECT_EQ(dragged[0], std::vector<fs::path>{file});
    EXPECT_TRUE(app.toasts.empty());

    // The second chip gets a folder of its own.
    move_to(chip_centre(1));
    next_frame();
    EXPECT_EQ(test::read_file(drag_file(11, 1, "report.pdf")), "%PDF");
}

TEST_F(Strip, RefusedDropSaysNothing) {
    drop_taken = false;
    open(12, raw_with({{"a.txt", "a"}}));
    drag_chip(0);
    EXPECT_EQ(dragged.size(), 1u);
    EXPECT_TRUE(app.toasts.empty());
}

TEST_F(Strip, FailedPreparationIsRememberedAndToldOnEveryDrag) {
    const std::string raw = raw_with({{"a.txt", "a"}});
    open(13, raw, false);  // only the header is stored
    drag_chip(0);
    EXPECT_TRUE(dragged.empty());
    EXPECT_EQ(toast_texts(),
              std::vector<std::string>{"The file could not be prepared (blocked by the antivirus or not downloaded)."});
    EXPECT_TRUE(app.toasts[0].is_error);

    engine->bodies[13] = raw;  // the cause is gone; the failure stays for this run
    drag_chip(0);
    EXPECT_EQ(app.toasts.size(), 2u);
    EXPECT_TRUE(dragged.empty());
    EXPECT_EQ(engine->bodies_loaded, std::vector<int64_t>{13});
}

TEST_F(Strip, DragSeenAfterTheReleaseAsksToHoldTheButton) {
    open(14, raw_with({{"a.txt", "a"}}));
    const ImVec2 at = chip_centre(0);
    move_to(at);
    next_frame();  // hovered: prepared
    set_button(0, true);
    next_frame();
    // Moved far and let go between two frames.
    move_to(ImVec2(at.x + 200, at.y + 200));
    set_button(0, false);
    next_frame();
    EXPECT_TRUE(dragged.empty());
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Hold the mouse button and drag again."});
    EXPECT_FALSE(app.toasts[0].is_error);
    EXPECT_TRUE(engine->attachments_opened.empty()) << "a drag is no click";
}

TEST_F(Strip, SaveMenu) {
    test::write_file(dir / "home" / "Downloads" / "report.pdf", "old");
    test::write_file(dir / "home" / "Downloads" / "report (1).pdf", "old");
    std::mutex m;
    std::vector<fs::path> revealed;
    set_shell_observer_for_tests([&](const fs::path &p, bool reveal) {
        const std::lock_guard lock(m);
        if (reveal) revealed.push_back(p);
    });
    open(15, raw_with({{"report.pdf", "%PDF"}, {"setup.exe", "MZ"}}));

    const auto menu_entry = [&](size_t chip, std::string_view entry) {
        click(chip_centre(chip), false, false, 1);
        next_frame();
        click(centre_of(entry));
        next_frame();
    };
    menu_entry(0, "Save to Downloads");
    const fs::path target = dir / "home" / "Downloads" / "report (2).pdf";
    ASSERT_EQ(engine->attachments_saved.size(), 1u);
    EXPECT_EQ(engine->attachments_saved[0],
              (test::RecordingEngine::AttachmentSave{15, app.reader_view->attachments[0].index, target, false}));
    EXPECT_FALSE(drawn.contains("Save as…")) << "the entry closed the menu";
    // The engine writes it later; the file manager is asked once it is there.
    test::write_file(target, "%PDF");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        {
            const std::lock_guard lock(m);
            if (!revealed.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    {
        const std::lock_guard lock(m);
        EXPECT_EQ(revealed, std::vector<fs::path>{target});
    }
    set_shell_observer_for_tests({});

    // "Open" asks for a program type as the chip does.
    menu_entry(1, "Open");
    EXPECT_TRUE(app.dialogs.confirm);
    EXPECT_TRUE(engine->attachments_opened.empty());

    app.dialogs.confirm.reset();
    next_frame();
    // Without a home the Downloads folder is unknown: a red notice, never the working folder.
    {
        ScopedEnv no_home("HOME", std::nullopt);
        menu_entry(0, "Save to Downloads");
    }
    EXPECT_EQ(engine->attachments_saved.size(), 1u);
    ASSERT_FALSE(app.toasts.empty());
    EXPECT_EQ(app.toasts.back().text, "The Downloads folder is not known.");
    EXPECT_TRUE(app.toasts.back().is_error);
}

}  // namespace
}  // namespace corvid
