// Writes fixture F1 into the store of the folder named on the command line,
// so that scripts can start the real programs on it.
#include <cstdio>
#include <filesystem>

#include "base/time.h"
#include "store/schema.h"
#include "support/fixture_f1.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_f1 DATA_FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    auto conn = corvid::open_store((folder / "mail.db").string());
    if (!conn) {
        std::fprintf(stderr, "%s\n", conn.error().c_str());
        return 1;
    }
    corvid::Db db(std::move(*conn));
    auto seeded = corvid::test::seed_f1(db.lock(), corvid::now_unix());
    if (!seeded) {
        std::fprintf(stderr, "%s\n", seeded.error().c_str());
        return 1;
    }
    return 0;
}
