// Exported mail and contacts are private to the user, whatever the umask and
// whatever the rights of a file they replace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "import/mail_import.h"
#include "import/vcard.h"
#include "store/accounts.h"
#include "store/contacts.h"
#include "store/folders.h"
#include "store/schema.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {
namespace fs = std::filesystem;

// Sets the umask for the life of the object.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

mode_t mode_of(const fs::path &p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

TEST(ExportRights, ExportedFilesAreReadableByTheUserAlone) {
    test::TempDir dir;
    auto conn = open_store((dir / "store.db").string());
    ASSERT_TRUE(conn.ok()) << conn.error();
    const DbLock db = DbLock::unshared(*conn);
    test::write_file(dir / "Box.mbox", "From a\nFrom: A <a@x.bg>\nSubject: s\nMessage-ID: <1@x>\n\nbody\n");
    ASSERT_EQ(import_mbox(db, dir / "Box.mbox").value().messages, 1);
    const int64_t box = *query_int(db, "SELECT id FROM folders WHERE path='Box'");
    ASSERT_TRUE(save_contact(db, "a@x.bg", "A", "", "", "").ok());

    const std::pair<const char *, std::function<bool(const fs::path &)>> exports[] = {
        {"mail.mbox", [&](const fs::path &p) { return export_mbox(db, box, p).ok(); }},
        {"contacts.vcf", [&](const fs::path &p) { return export_vcards(db, p).ok(); }},
    };
    ScopedUmask open_mask(022);
    for (const auto &[name, run] : exports) {
        SCOPED_TRACE(name);
        const fs::path out = dir / name;
        ASSERT_TRUE(run(out));
        EXPECT_EQ(mode_of(out), 0600u);
        // A file it replaces gives it none of its own rights.
        ::chmod(out.c_str(), 0644);
        ASSERT_TRUE(run(out));
        EXPECT_EQ(mode_of(out), 0600u);
    }
}

}  // namespace
}  // namespace corvid
