// Headless frames over fixture F1: the store is seeded in a temporary folder
// and read into the App the way the engine's answers fill it (sidebar, the
// Work INBOX's rows with the important senders leading, outbox, drafts), with
// the recording engine taking every request the frames make.
#pragma once

#include "base/text.h"
#include "headless.h"
#include "store/accounts.h"
#include "store/drafts.h"
#include "store/folders.h"
#include "store/message_list.h"
#include "store/outbox.h"
#include "store/schema.h"
#include "store/sender_lists.h"
#include "store/settings.h"
#include "support/fixture_f1.h"
#include "support/scoped_tz.h"
#include "support/temp_dir.h"
#include "ui/app/list_order.h"

namespace corvid::test {

struct F1Frames : Headless {
    ScopedTz tz{kTzEast};
    TempDir dir;
    F1 f1;
    bool was_english = is_english();

    void SetUp() override {
        Headless::SetUp();
        set_english(true);  // the local account's name is stored in the language of its creation
        auto conn = open_store((dir / "mail.db").string());
        ASSERT_TRUE(conn.ok()) << conn.error();
        Db db(std::move(*conn));
        const DbLock lock = db.lock();
        auto seeded = seed_f1(lock, wall);
        ASSERT_TRUE(seeded.ok()) << seeded.error();
        f1 = *seeded;
        app.settings = load_settings(lock);  // English and offline, as F1 stores them
        app.sidebar_accounts = list_accounts(lock, false);
        app.sidebar_folders = list_folders(lock);
        engine->vips = list_vips(lock);
        for (const auto &v : engine->vips) app.important_senders.insert(v);
        app.list_filter = ListFilter::folder(f1.imap_inbox);
        app.rows = list_messages(lock, app.list_filter, "", SortOrder::DateDesc, 30000);
        float_important_senders(app.rows, app.important_senders, SortOrder::DateDesc, local_day(wall));
        app.outbox_items = list_outbox(lock);
        app.local_drafts = list_drafts(lock);
    }
    void TearDown() override {
        set_english(was_english);
        Headless::TearDown();
    }

    // The first frame and one more: the toolbar's reply group takes its place
    // from the list panel's width measured in the frame before.
    void start() {
        frame(t0);
        next_frame();
    }
    // The centre of what was drawn with exactly `text` in the last frame.
    ImVec2 centre_of(std::string_view text) {
        const DrawnText *t = drawn.find(text);
        EXPECT_NE(t, nullptr) << "not drawn: " << text;
        if (!t) return ImVec2(-100, -100);
        return ImVec2((t->min.x + t->max.x) / 2, (t->min.y + t->max.y) / 2);
    }
    // The index of the shown row with this subject.
    size_t row_of(std::string_view subject) {
        for (size_t i = 0; i < app.rows.size(); ++i)
            if (app.rows[i].subject == subject) return i;
        ADD_FAILURE() << "no row " << subject;
        return 0;
    }
    int64_t id_of(std::string_view subject) { return app.rows[row_of(subject)].id; }
};

}  // namespace corvid::test
