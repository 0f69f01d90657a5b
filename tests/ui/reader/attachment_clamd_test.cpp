// The attachment strip against a real ClamAV daemon, started here on a socket
// in a temporary folder with one signature of the test's own, and the real
// engine on a temporary store: a flagged attachment opens to the threat
// notice, hovering it writes no drag file and dragging it gives the
// preparation notice. Skipped where clamd is not installed.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/text.h"
#include "headless.h"
#include "import/mail_import.h"
#include "platform/antivirus.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "support/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "ui/reader/attachment_strip.h"
#include "ui/shell/engine_adapter.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char *kMarker = "CORVID-TEST-MARKER";

struct ClamdStrip : test::Headless {
    test::TempDir dir;
    test::ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").string()};
    test::ChildProcess clamd;
    bool was_english = is_english();
    int64_t id = 0;

    void SetUp() override {
        Headless::SetUp();
        set_english(true);
        if (!fs::exists("/usr/sbin/clamd")) GTEST_SKIP() << "clamd is not installed";
        fs::create_directories(dir / "db");
        std::string hex;
        for (const char *c = kMarker; *c; ++c) hex += fmt::format("{:02x}", static_cast<unsigned char>(*c));
        test::write_file(dir / "db" / "corvid.ndb", "Corvid.Test.Marker:0:*:" + hex + "\n");
        test::write_file(dir / "clamd.conf", "LocalSocket " + (dir / "clamd.sock").string() +
                                                 "\nDatabaseDirectory " + (dir / "db").string() +
                                                 "\nForeground yes\nLogFile " + (dir / "clamd.log").string() + "\n");
        clamd = test::ChildProcess({"/usr/sbin/clamd", "-c", (dir / "clamd.conf").string()});
        bool answering = false;
        for (int i = 0; i < 600 && !answering; ++i) {
            answering = scan_with_clamd(dir / "clamd.sock", "x", "x").verdict == ScanOutcome::Verdict::clean;
            if (!answering) std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(answering) << "clamd did not answer";
        set_clamd_socket_for_tests(dir / "clamd.sock");

        // One message with the flagged file, imported into a store of its own.
        fs::create_directories(dir / "mail" / "in");
        test::write_file(dir / "mail" / "in" / "a.eml",
                         "From: Ann <ann@x.org>\r\nSubject: Flagged\r\nMIME-Version: 1.0\r\n"
                         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
                         "See.\r\n--b\r\nContent-Type: text/plain; name=\"notes.txt\"\r\n"
                         "Content-Disposition: attachment; filename=\"notes.txt\"\r\n\r\n" +
                             std::string(kMarker) + "\r\n--b--\r\n");
        {
            auto conn = open_store((dir / "mail.db").string());
            ASSERT_TRUE(conn.ok()) << conn.error();
            Db db(std::move(*conn));
            const DbLock lock = db.lock();
            ASSERT_TRUE(import_eml_tree(lock, dir / "mail").ok());
            id = query_int(lock, "SELECT id FROM messages WHERE subject='Flagged'").value_or(0);
        }
        ASSERT_GT(id, 0);
        auto adapter = EngineAdapter::start_in(dir.path(), {});
        ASSERT_TRUE(adapter.ok()) << adapter.error();
        app.engine = std::move(adapter).value();
        raw = app.engine->load_body(id).value_or("");
        app.reader_view = std::make_unique<MessageView>(parse_message_view(raw, id, 1, 1));
        app.selected = id;
    }
    void TearDown() override {
        set_clamd_socket_for_tests({});
        app.engine.reset();
        set_english(was_english);
        Headless::TearDown();
    }
    ImVec2 chip() const {
        for (const DrawnText &t : drawn.entries)
            if (t.widget && t.icon == 0xE723) return ImVec2((t.min.x + t.max.x) / 2, (t.min.y + t.max.y) / 2);
        ADD_FAILURE() << "no chip drawn";
        return ImVec2(-100, -100);
    }
    // Frames until a notice is shown (the engine answers on its own threads).
    bool wait_for_toast() {
        for (int i = 0; i < 1000 && app.toasts.empty(); ++i) {
            next_frame();
            std::this_thread::sleep_for(10ms);
        }
        return !app.toasts.empty();
    }
    std::string raw;
};

TEST_F(ClamdStrip, AFlaggedAttachmentIsNeitherOpenedNorPrepared) {
    frame(t0);
    next_frame();
    const ImVec2 at = chip();

    // Opening it: the engine's scan finds the signature and says so.
    click(at);
    ASSERT_TRUE(wait_for_toast());
    EXPECT_TRUE(app.toasts[0].is_error);
    EXPECT_NE(app.toasts[0].text.find("notes.txt"), std::string::npos) << app.toasts[0].text;
    EXPECT_FALSE(fs::exists(dir / "cache" / "Corvid Mail" / std::to_string(id) / "notes.txt"));

    // Hovering prepares nothing to drag; a drag then gives the preparation notice.
    app.toasts.clear();
    move_to(at);
    next_frame();
    next_frame();
    EXPECT_FALSE(fs::exists(dir / "cache" / "corvidmail" / fmt::format("drag-{}-0", id) / "notes.txt"));
    ASSERT_EQ(app.drag_out_files.count({id, 0}), 1u);
    EXPECT_FALSE(app.drag_out_files.at({id, 0}));
    drag(at, ImVec2(at.x + 80, at.y + 100));
    release();
    ASSERT_FALSE(app.toasts.empty());
    EXPECT_EQ(app.toasts.back().text,
              "The file could not be prepared (blocked by the antivirus or not downloaded).");
}

}  // namespace
}  // namespace corvid
