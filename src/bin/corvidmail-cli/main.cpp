// corvidmail-cli: the console companion. For now it opens the store in the
// data folder and prints its usage line; the command set grows here.
#include <cstdio>
#include <string>

#include "platform/data_dir.h"
#include "store/log.h"
#include "store/schema.h"

int main(int argc, char **argv) {
    using namespace corvid;
    const std::string db_path = (data_dir() / "mail.db").string();
    auto conn = open_store(db_path);
    if (!conn) {
        write_log("db open: " + conn.error());
        std::fprintf(stderr, "Грешка: базата данни не може да се отвори (%s): %s\n", db_path.c_str(),
                     conn.error().c_str());
        return 1;
    }
    (void)argv;
    std::printf("Употреба: corvidmail-cli <команда> [опции] [--json]\n");
    std::printf("Папка с данни: %s\n", data_dir().c_str());
    return argc > 1 ? 2 : 0;
}
