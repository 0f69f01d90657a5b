// The shown names of folder roles in both languages.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "store/folder_roles.h"

namespace corvid {
namespace {

// Runs a table of role keys through role_display_name in English and then in Bulgarian, and checks
// that unknown keys, including a capitalised "Inbox", give no name.
TEST(FolderRoles, ShownNamesInBothLanguages) {
    struct Case {
        std::string role;
        std::string en;
        std::string bg;
    } cases[] = {
        {"inbox", "Inbox", "Входящи"},     {"sent", "Sent", "Изпратени"},
        {"drafts", "Drafts", "Чернови"},   {"trash", "Trash", "Кошче"},
        {"junk", "Junk", "Спам"},          {"archive", "Archive", "Архив"},
        {"flagged", "Starred", "Със звезда"}, {"all", "All Mail", "Цялата поща"},
    };
    // set_english changes a setting that outlives the loop, so the value found here is put back at
    // the end.
    const bool was_english = is_english();
    for (const auto &c : cases) {
        set_english(true);
        EXPECT_EQ(role_display_name(c.role), c.en);
        set_english(false);
        EXPECT_EQ(role_display_name(c.role), c.bg);
    }
    for (const char *none : {"", "Inbox", "spam", "other"}) {
        EXPECT_EQ(role_display_name(none), std::nullopt) << none;
    }
    set_english(was_english);
}

}  // namespace
}  // namespace corvid
