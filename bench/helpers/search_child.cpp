// The search side of bench_vs_peers as a program of its own, linked with the
// store alone, as a search command needs: opens the store, lists the ids of
// every match of a word in list order, then the rows of the first page (or
// of all of them), and prints one line per row.
//
//   bench_search_child STORE WORD PAGE   (PAGE 0: every row)
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <span>
#include <string>

#include "store/message_list.h"
#include "store/schema.h"

using namespace corvid;

int main(int argc, char **argv) {
    if (argc != 4) return 2;
    auto conn = open_store(argv[1]);
    if (!conn) return 1;
    const DbLock db = DbLock::unshared(*conn);
    const size_t page = static_cast<size_t>(std::max(0, std::atoi(argv[3])));
    std::vector<MessageRow> rows;
    if (page == 0) {
        rows = list_messages(db, ListFilter::all_inboxes(), argv[2], SortOrder::DateDesc, 30000);
    } else {
        const auto ids = list_message_ids(db, ListFilter::all_inboxes(), argv[2], SortOrder::DateDesc, 30000);
        rows = load_message_rows(db, std::span(ids).first(std::min(ids.size(), page)));
    }
    std::string out;
    for (const auto &r : rows)
        fmt::format_to(std::back_inserter(out), "{} {} {} {}\n", r.date, r.from_name, r.from_addr, r.subject);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
