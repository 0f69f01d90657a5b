// Message list queries and search: case and diacritics, hostile search texts, pins, snooze, views and
// unreadable rows.
#include "store/message_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <span>

#include "base/time.h"
#include "platform/data_dir.h"
#include "records_fixture.h"
#include "support/temp_dir.h"

namespace corvid::test {
namespace {

using List = RecordsTest;

std::vector<int64_t> ids_of(const std::vector<MessageRow> &rows) {
    std::vector<int64_t> out;
    for (const auto &r : rows) out.push_back(r.id);
    return out;
}

std::vector<int64_t> sorted(std::vector<int64_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}


TEST_F(List, IdsThenRowsPageByPageGiveTheWholeList) {
    // Two accounts, pinned and snoozed messages, equal dates, a search word
    // in some: every view, search and order listed whole and in pages.
    const int64_t inbox = folder(1, "INBOX", "inbox"), other = folder(2, "INBOX", "inbox"),
                  sent = folder(1, "Sent", "sent"), trash = folder(1, "Trash", "trash");
    const int64_t folders[] = {inbox, other, sent, trash};
    std::vector<int64_t> all;
    for (int i = 0; i < 23; ++i) {
        auto m = msg(100 + i, i % 3 ? "Report " + std::to_string(i) : "Lunch " + std::to_string(i));
        m.date = 1700000000 + (i % 5) * 3600;
        m.size = 1000 + (i * 37) % 11;
        m.from_name = i % 4 ? "Name " + std::to_string(i % 7) : "";
        m.seen = i % 2;
        m.flagged = i % 5 == 0;
        all.push_back(add(i % 2 ? 2 : 1, folders[i % 4], m));
    }
    sql(("UPDATE messages SET pinned=1 WHERE id IN (" + std::to_string(all[3]) + "," + std::to_string(all[8]) + ")").c_str());
    sql(("UPDATE messages SET snooze_until=4000000000 WHERE id=" + std::to_string(all[4])).c_str());

    const ListFilter filters[] = {ListFilter::folder(inbox), ListFilter::all_inboxes(), ListFilter::unread(),
                                  ListFilter::flagged(), ListFilter::outbox()};
    const char *searches[] = {"", "report", "ids:1,3,5,7"};
    const SortOrder orders[] = {SortOrder::DateDesc, SortOrder::DateAsc, SortOrder::From, SortOrder::Subject,
                                SortOrder::Size};
    for (const auto &f : filters) {
        for (const char *search : searches) {
            for (const SortOrder order : orders) {
                for (const int64_t limit : {100, 4}) {
                    SCOPED_TRACE(testing::Message() << static_cast<int>(f.kind) << " '" << search << "' "
                                                    << static_cast<int>(order) << " " << limit);
                    const auto whole = list_messages(db(), f, search, order, limit);
                    const auto ids = list_message_ids(db(), f, search, order, limit);
                    EXPECT_EQ(ids_of(whole), ids);
                    std::vector<MessageRow> paged;
                    for (size_t start = 0; start < ids.size(); start += 3) {
                        const auto page = load_message_rows(
                            db(), std::span(ids).subspan(start, std::min<size_t>(3, ids.size() - start)));
                        paged.insert(paged.end(), page.begin(), page.end());
                    }
                    ASSERT_EQ(paged.size(), whole.size());
                    for (size_t i = 0; i < whole.size(); ++i) {
                        EXPECT_EQ(paged[i].id, whole[i].id);
                        EXPECT_EQ(paged[i].subject, whole[i].subject);
                        EXPECT_EQ(paged[i].pinned, whole[i].pinned);
                        EXPECT_EQ(paged[i].seen, whole[i].seen);
                    }
                    // Streamed a row at a time: the same rows, and the page
                    // cache as it was.
                    std::vector<MessageRow> streamed;
                    for_each_listed_message(db(), f, search, order, limit,
                                            [&](const MessageRow &row) { streamed.push_back(row); });
                    ASSERT_EQ(streamed.size(), whole.size());
                    for (size_t i = 0; i < whole.size(); ++i) {
                        EXPECT_EQ(streamed[i].id, whole[i].id);
                        EXPECT_EQ(streamed[i].subject, whole[i].subject);
                        EXPECT_EQ(streamed[i].from_name, whole[i].from_name);
                        EXPECT_EQ(streamed[i].date, whole[i].date);
                        EXPECT_EQ(streamed[i].size, whole[i].size);
                        EXPECT_EQ(streamed[i].seen, whole[i].seen);
                        EXPECT_EQ(streamed[i].flagged, whole[i].flagged);
                        EXPECT_EQ(streamed[i].pinned, whole[i].pinned);
                    }
                    EXPECT_EQ(query_int(db(), "PRAGMA cache_size"), -16000);
                }
            }
        }
    }
    // Rows come in the order asked; a message that is gone is left out.
    const std::vector<int64_t> asked{all[5], 999999, all[1], all[5]};
    EXPECT_EQ(ids_of(load_message_rows(db(), asked)), (std::vector<int64_t>{all[5], all[1], all[5]}));
    EXPECT_TRUE(load_message_rows(db(), {}).empty());
}

TEST_F(List, SearchIgnoresCaseAndDiacriticsAndMatchesPrefixes) {
    const int64_t f = folder(1, "INBOX", "inbox");
    auto a = msg(1, "Lunch");
    a.body_text = "Meet at the café, bring your résumé";
    auto b = msg(2, "Ünïcode notes");
    auto c = msg(3, "Other");
    c.from_name = "Zoë Ålander";
    c.attachment_names = "budget-2024.xlsx";
    const int64_t ia = add(1, f, a), ib = add(1, f, b), ic = add(1, f, c);

    struct Case {
        const char *search;
        std::vector<int64_t> expected;
    };
    const Case cases[] = {
        {"cafe", {ia}},           {"CAFÉ", {ia}},       {"resume cafe", {ia}}, {"unic", {ib}},
        {"UNICODE", {ib}},        {"zoe", {ic}},        {"alander", {ic}},     {"budget", {ic}},
        {"  cafe  ", {ia}},       {"cafe zzz", {}},     {"caf\"e", {ia}},      {"\"cafe\"", {ia}},
        {"notes\tunic", {ib}},    {"cafe\xe2\x80\x83r\xc3\xa9sum", {ia}},  // em space separates words
    };
    for (const auto &c : cases)
        EXPECT_EQ(sorted(ids_of(list_messages(db(), ListFilter::folder(f), c.search, SortOrder::DateDesc, 100))),
                  c.expected)
            << c.search;
}

TEST_F(List, HostileSearchTextsRaiseNoErrorAndChangeNothing) {
    const int64_t f = folder(1, "INBOX", "inbox");
    auto a = msg(1, "orange juice");
    a.from_addr = "a@test.invalid";
    a.body_text = "near x y";
    const int64_t ia = add(1, f, a);
    auto b = msg(2, "cafe");
    b.from_addr = "b@test.invalid";
    const int64_t ib = add(1, f, b);
    const auto before = query_text(db(), "SELECT group_concat(id||subject) FROM messages");
    const std::string log_before = read_file(data_dir() / "corvidmail.log");

    // Every word is a required prefix term and FTS5 operators are plain
    // words: "OR" finds "orange", "cafe OR zzz" needs all three words.
    struct Case {
        const char *search;
        std::vector<int64_t> expected;
    };
    const Case cases[] = {
        {"\"", {}},           {"a\"b", {}},           {"OR", {ia}},          {"NEAR(x y)", {ia}},
        {"*", {}},            {"x'); DROP TABLE messages;--", {}},          {"cafe OR zzz", {}},
        {"cafe NOT orange", {}}, {"subject:cafe", {}},  {"^cafe", {ib}},       {"-cafe", {ib}},
        {"(", {}},            {"\"\"\"", {}},          {"?1", {}},            {"cafe AND", {}},
        {"x\"* OR \"cafe", {}}, {"\"orange\" OR \"cafe\"", {}}, {"cafe\"", {ib}},
    };
    for (const auto &c : cases)
        for (auto filter : {ListFilter::folder(f), ListFilter::all_inboxes(), ListFilter::unread()})
            EXPECT_EQ(sorted(ids_of(list_messages(db(), filter, c.search, SortOrder::DateDesc, 100))), c.expected)
                << c.search;
    EXPECT_EQ(query_text(db(), "SELECT group_concat(id||subject) FROM messages"), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts"), 2);
    EXPECT_EQ(read_file(data_dir() / "corvidmail.log"), log_before);  // no statement failed to prepare
}

TEST_F(List, PinnedComeFirstInEveryOrder) {
    const int64_t f = folder(1, "INBOX", "inbox");
    // Each unpinned message beats the pinned one on every sort key.
    auto pinned = msg(1, "zzz");
    pinned.from_name = "Zed";
    pinned.date = 1000;
    pinned.size = 1;
    auto mid = msg(2, "bbb");
    mid.from_name = "";
    mid.from_addr = "bob@example.org";
    mid.date = 500;
    mid.size = 50;
    auto first = msg(3, "AAA");
    first.from_name = "alice";
    first.date = 2000;
    first.size = 100;
    auto early = msg(4, "ccc");
    early.from_name = "Carol";
    early.date = 10;
    early.size = 80;
    const int64_t ip = add(1, f, pinned), im = add(1, f, mid), ifst = add(1, f, first), ie = add(1, f, early);
    const int64_t pins[] = {ip};
    set_message_field(db(), pins, "pinned", 1);

    const std::vector<std::pair<SortOrder, std::vector<int64_t>>> expected = {
        {SortOrder::DateDesc, {ip, ifst, im, ie}}, {SortOrder::DateAsc, {ip, ie, im, ifst}},
        {SortOrder::From, {ip, ifst, im, ie}},     {SortOrder::Subject, {ip, ifst, im, ie}},
        {SortOrder::Size, {ip, ifst, ie, im}},
    };
    for (const auto &[order, ids] : expected) {
        EXPECT_EQ(ids_of(list_messages(db(), ListFilter::folder(f), "", order, 100)), ids)
            << static_cast<int>(order);
        // The same with a search.
        EXPECT_EQ(ids_of(list_messages(db(), ListFilter::unread(), "example", order, 100)), ids)
            << static_cast<int>(order);
    }
    auto rows = list_messages(db(), ListFilter::folder(f), "", SortOrder::DateDesc, 2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].pinned);
    EXPECT_FALSE(rows[1].pinned);
}

TEST_F(List, SnoozeBoundaryWithoutSearchAndSnoozedFoundBySearch) {
    const int64_t f = folder(1, "INBOX", "inbox");
    const int64_t at_now = add(1, f, msg(1, "due"));
    const int64_t later = add(1, f, msg(2, "due"));
    const int64_t never = add(1, f, msg(3, "due"));
    std::vector<int64_t> shown;
    int64_t now = 0;
    do {  // repeat when the second turned over during the check
        now = now_unix();
        ASSERT_TRUE(exec_sql(db(), "UPDATE messages SET snooze_until=? WHERE id=?", now, at_now).ok());
        ASSERT_TRUE(exec_sql(db(), "UPDATE messages SET snooze_until=? WHERE id=?", now + 1, later).ok());
        shown = sorted(ids_of(list_messages(db(), ListFilter::folder(f), " \t ", SortOrder::DateDesc, 100)));
    } while (now_unix() != now);
    EXPECT_EQ(shown, (std::vector<int64_t>{at_now, never}));
    EXPECT_EQ(list_messages(db(), ListFilter::all_inboxes(), "due", SortOrder::DateDesc, 100).size(), 3u);
    EXPECT_EQ(list_messages(db(), ListFilter::all_inboxes(), "ids:2", SortOrder::DateDesc, 100).size(), 1u);
}

TEST_F(List, IdListsParseAsGiven) {
    const int64_t inbox = folder(1, "INBOX", "inbox");
    const int64_t trash = folder(2, "Trash", "trash");
    std::vector<int64_t> ids;
    for (int i = 1; i <= 12; ++i) ids.push_back(add(1, i % 2 ? inbox : trash, msg(i, "ids word")));
    ASSERT_EQ(ids.back(), 12);
    sql("UPDATE messages SET snooze_until=9999999999 WHERE id=7");

    struct Case {
        const char *search;
        std::vector<int64_t> expected;
    };
    const Case cases[] = {
        {"ids:12, 7,abc,-3|Messages 1,2", {7, 12}},
        {"ids:", {}},
        {"ids:abc,,x1", {}},
        {"ids:+5,\xe2\x80\x83 6 \xc2\xa0", {5, 6}},  // plus sign, Unicode blanks trimmed
        {"ids:99999999999999999999,4", {4}},      // overflow dropped
        {"ids:1|2,3", {1}},
        {"ids:--1,+-2,3x,0x4,8", {8}},
    };
    for (const auto &c : cases)
        for (auto filter : {ListFilter::folder(inbox), ListFilter::flagged(), ListFilter::all_inboxes()})
            EXPECT_EQ(sorted(ids_of(list_messages(db(), filter, c.search, SortOrder::DateDesc, 100))), c.expected)
                << c.search;

    // Anything but the exact lower-case prefix at the start is a word search.
    for (const char *text : {"IDS:12", "ids12", " ids:12"})
        EXPECT_TRUE(list_messages(db(), ListFilter::folder(inbox), text, SortOrder::DateDesc, 100).empty()) << text;
    EXPECT_EQ(list_messages(db(), ListFilter::folder(inbox), " ids", SortOrder::DateDesc, 100).size(), 12u);
}

TEST_F(List, ViewsSelectTheirFolders) {
    const int64_t roles_count = 9;
    const char *roles[roles_count] = {"inbox", "sent", "drafts", "trash", "junk", "all", "archive", "flagged", ""};
    std::map<std::string, int64_t> id_by_role;
    for (int64_t i = 0; i < roles_count; ++i) {
        const int64_t f = folder(1 + i % 2, std::string("F") + roles[i], roles[i]);
        auto s = msg(1);
        s.flagged = true;
        id_by_role[roles[i]] = add(1, f, s);
    }
    auto pick = [&](std::initializer_list<const char *> rs) {
        std::vector<int64_t> v;
        for (auto r : rs) v.push_back(id_by_role[r]);
        return sorted(v);
    };
    auto list = [&](ListFilter filter, std::string_view search = "") {
        return sorted(ids_of(list_messages(db(), filter, search, SortOrder::DateDesc, 100)));
    };
    EXPECT_EQ(list(ListFilter::all_inboxes()), pick({"inbox"}));
    EXPECT_EQ(list(ListFilter::unread()), pick({"inbox", "archive", "flagged", ""}));
    EXPECT_EQ(list(ListFilter::flagged()), pick({"inbox", "sent", "drafts", "archive", "flagged", ""}));
    EXPECT_EQ(list(ListFilter::folder(id_by_role["trash"])), pick({"trash"}));
    // A search covers every folder of every account.
    EXPECT_EQ(list(ListFilter::all_inboxes(), "someone"),
              pick({"inbox", "sent", "drafts", "trash", "junk", "all", "archive", "flagged", ""}));
    EXPECT_TRUE(list(ListFilter::outbox()).empty());
    EXPECT_TRUE(list(ListFilter::outbox(), "someone").empty());
    EXPECT_TRUE(list(ListFilter::local_drafts(), "ids:1").empty());
}

TEST_F(List, RowsCarryTheirFieldsAndUnreadableRowsAreSkipped) {
    const int64_t f = folder(1, "INBOX", "inbox");
    auto s = msg(1, "Subject");
    s.from_name = "Ann";
    s.to_list = "bo@example.org";
    s.date = 42;
    s.size = 99;
    s.seen = true;
    s.answered = true;
    s.has_att = true;
    s.snippet = "preview";
    s.priority = 1;
    const int64_t id = add(1, f, s);
    const int64_t bad = add(1, f, msg(2, "bad"));
    ASSERT_TRUE(exec_sql(db(), "UPDATE messages SET snippet=x'ff' WHERE id=?", bad).ok());
    const int64_t ids[] = {id};
    set_message_field(db(), ids, "category", 4);
    auto rows = list_messages(db(), ListFilter::folder(f), "", SortOrder::DateDesc, 100);
    ASSERT_EQ(rows.size(), 1u);
    const auto &r = rows[0];
    EXPECT_EQ(r.id, id);
    EXPECT_EQ(r.account_id, 1);
    EXPECT_EQ(r.folder_id, f);
    EXPECT_EQ(r.subject, "Subject");
    EXPECT_EQ(r.from_name, "Ann");
    EXPECT_EQ(r.from_addr, "someone@example.org");
    EXPECT_EQ(r.to_list, "bo@example.org");
    EXPECT_EQ(r.date, 42);
    EXPECT_EQ(r.size, 99);
    EXPECT_TRUE(r.seen && r.answered && r.has_att && !r.flagged && !r.pinned);
    EXPECT_EQ(r.snippet, "preview");
    EXPECT_EQ(r.priority, 1);
    EXPECT_EQ(r.category, 4);
}

TEST_F(List, BrokenIndexIsLoggedAndGivesEmptyList) {
    const int64_t f = folder(1, "INBOX", "inbox");
    add(1, f, msg(1, "word"));
    sql("DROP TABLE fts");
    EXPECT_TRUE(list_messages(db(), ListFilter::folder(f), "word", SortOrder::DateDesc, 100).empty());
    const std::string log = read_file(data_dir() / "corvidmail.log");
    EXPECT_NE(log.find("list: no such table: fts"), std::string::npos) << log;
    // The folder list itself still works.
    EXPECT_EQ(list_messages(db(), ListFilter::folder(f), "", SortOrder::DateDesc, 100).size(), 1u);
}


// The newest page of a word search read both ways: by sorting every hit and
// by walking the store newest first. Words that hit nearly all, a tenth, two
// and no messages, with pins, equal dates, an id list and a full-text row
// whose message is gone; every page size gives the same ids in the same
// order from both plans and from the plan chosen. The same again once the
// ids are far apart: a message with a negative id, one with an id near the
// top of the range, and full-text rows without a message beyond both ends.
TEST_F(List, SearchPagesAreTheSameByEitherPlan) {
    const auto streamed_ids = [&](std::string_view search, int64_t limit, size_t most_sorted) {
        std::vector<int64_t> out;
        for_each_listed_message(
            db(), ListFilter::all_inboxes(), search, SortOrder::DateDesc, limit,
            [&](const MessageRow &row) { out.push_back(row.id); }, most_sorted);
        return out;
    };
    const int64_t inbox = folder(1, "INBOX", "inbox"), archive = folder(1, "Archive", "archive");
    std::vector<int64_t> ids;
    for (int i = 0; i < 300; ++i) {
        std::string subject = i % 10 == 3 ? "invoice memo" : "invoice";
        if (i == 17 || i == 250) subject += " quetzal";
        auto m = msg(1000 + i, subject);
        m.date = 1700000000 + (i % 40) * 60;  // many equal dates
        ids.push_back(add(1, i % 3 ? inbox : archive, m));
    }
    auto m = msg(5000, "unrelated");
    m.date = 1800000000;  // the newest message hits nothing
    add(1, inbox, m);
    // Pinned ones, one of them old, one not a hit.
    sql(("UPDATE messages SET pinned=1 WHERE id IN (" + std::to_string(ids[5]) + "," + std::to_string(ids[203]) +
         "," + std::to_string(ids[13]) + ")")
            .c_str());
    // A full-text row without its message, the newest id of all.
    sql("INSERT INTO fts(rowid,subject,sender,recipients,body,attachments) VALUES(99999,'invoice memo','','','','')");

    const auto compare_plans = [&](std::string_view layout) {
        const char *searches[] = {"invoice", "memo", "INVOICE memo", "quetzal", "nothing-like-this", "inv"};
        for (const char *search : searches) {
            for (const int64_t limit : {1, 2, 50, 299, 1000}) {
                SCOPED_TRACE(testing::Message() << layout << ": '" << search << "' limit " << limit);
                const auto sorted_hits = list_message_ids(db(), ListFilter::folder(inbox), search,
                                                          SortOrder::DateDesc, limit, SearchPlan::SortHits);
                const auto walked = list_message_ids(db(), ListFilter::folder(inbox), search, SortOrder::DateDesc,
                                                     limit, SearchPlan::WalkByDate);
                EXPECT_EQ(walked, sorted_hits);
                EXPECT_EQ(list_message_ids(db(), ListFilter::all_inboxes(), search, SortOrder::DateDesc, limit),
                          sorted_hits);
                EXPECT_EQ(ids_of(list_messages(db(), ListFilter::unread(), search, SortOrder::DateDesc, limit)),
                          sorted_hits);
                // Streamed, the hits sorted as usual, or walked by date
                // beyond a few (or any) hits.
                for (const size_t most_sorted : {kMostSortedHits, size_t{10}, size_t{0}})
                    EXPECT_EQ(streamed_ids(search, limit, most_sorted), sorted_hits) << most_sorted;
            }
            // Every hit.
            const auto every = list_message_ids(db(), ListFilter::all_inboxes(), search, SortOrder::DateDesc, -1,
                                                SearchPlan::SortHits);
            for (const size_t most_sorted : {kMostSortedHits, size_t{10}, size_t{0}})
                EXPECT_EQ(streamed_ids(search, -1, most_sorted), every) << layout << " " << search << " " << most_sorted;
        }
    };
    compare_plans("ids in a row");
    // The pins lead, and within equal dates the later message comes first.
    const auto page = list_message_ids(db(), ListFilter::all_inboxes(), "invoice", SortOrder::DateDesc, 6,
                                       SearchPlan::WalkByDate);
    ASSERT_EQ(page.size(), 6u);
    EXPECT_EQ(page, (std::vector<int64_t>{ids[13], ids[5], ids[203], ids[279], ids[239], ids[199]}));
    EXPECT_EQ(list_message_ids(db(), ListFilter::all_inboxes(), "quetzal", SortOrder::DateDesc, 50,
                               SearchPlan::WalkByDate),
              (std::vector<int64_t>{ids[17], ids[250]}));

    // Orphan full-text rows below and above every message id.
    sql("INSERT INTO fts(rowid,subject,sender,recipients,body,attachments) VALUES(-9000000000000000000,'invoice "
        "quetzal','','','',''),(9000000000000000000,'invoice memo','','','','')");
    compare_plans("orphan rows far out");
    // Messages moved to ids far apart, each with its full-text row.
    const auto move_id = [&](int64_t from, const char *to) {
        const std::string f = std::to_string(from);
        sql(("UPDATE messages SET id=" + std::string(to) + " WHERE id=" + f).c_str());
        sql(("UPDATE fts SET rowid=" + std::string(to) + " WHERE rowid=" + f).c_str());
    };
    move_id(ids[17], "-5");
    move_id(ids[250], "9223372036854775000");
    compare_plans("ids far apart");
    EXPECT_EQ(list_message_ids(db(), ListFilter::all_inboxes(), "quetzal", SortOrder::DateDesc, 50,
                               SearchPlan::WalkByDate),
              (std::vector<int64_t>{-5, 9223372036854775000}));
}

// The same in a store whose ids grow with dates, as imports and syncs fill
// it, where the walk reads the full-text index a window of ids at a time:
// words in nearly every message, in a tenth, a fiftieth, two and none, and
// two words together, each page size the same by either plan. Then with
// messages deleted inside the newest windows (their full-text rows left
// behind), with an old message pinned, and with the newest dates given to
// the oldest ids, so that the windows span the whole store.
TEST_F(List, SearchPagesAreTheSameByEitherPlanWhenIdsGrowWithDates) {
    const int64_t inbox = folder(1, "INBOX", "inbox"), sent = folder(1, "Sent", "sent");
    std::vector<int64_t> ids;
    ASSERT_TRUE(exec_sql(db(), "BEGIN").ok());
    for (int i = 0; i < 1500; ++i) {
        std::string subject = i % 20 == 7 ? "memo" : "common";
        if (i % 10 == 0) subject += " tenth";
        if (i % 50 == 0) subject += " fiftieth";
        if (i == 40 || i == 1400) subject += " rare";
        auto m = msg(1000 + i, subject);
        m.date = 1700000000 + i * 60 - (i % 7 == 0 ? 60 : 0);  // some dates equal to the one before
        ids.push_back(add(1, i % 5 ? inbox : sent, m));
    }
    ASSERT_TRUE(exec_sql(db(), "COMMIT").ok());

    const auto compare_plans = [&](std::string_view layout) {
        const char *searches[] = {"common", "tenth", "fiftieth", "rare", "common tenth", "nothing-like-it"};
        for (const char *search : searches) {
            for (const int64_t limit : {1, 7, 50, 180}) {
                SCOPED_TRACE(testing::Message() << layout << ": '" << search << "' limit " << limit);
                const auto sorted_hits = list_message_ids(db(), ListFilter::all_inboxes(), search,
                                                          SortOrder::DateDesc, limit, SearchPlan::SortHits);
                EXPECT_EQ(sorted_hits.empty(), std::string_view(search) == "nothing-like-it");
                EXPECT_EQ(list_message_ids(db(), ListFilter::all_inboxes(), search, SortOrder::DateDesc, limit,
                                           SearchPlan::WalkByDate),
                          sorted_hits);
                EXPECT_EQ(list_message_ids(db(), ListFilter::all_inboxes(), search, SortOrder::DateDesc, limit),
                          sorted_hits);
            }
        }
    };
    compare_plans("ids grow with dates");
    EXPECT_EQ(list_message_ids(db(), ListFilter::all_inboxes(), "tenth", SortOrder::DateDesc, 3),
              (std::vector<int64_t>{ids[1490], ids[1480], ids[1470]}));

    sql(("DELETE FROM messages WHERE id BETWEEN " + std::to_string(ids[1430]) + " AND " + std::to_string(ids[1495]))
            .c_str());
    compare_plans("messages deleted");
    EXPECT_EQ(list_message_ids(db(), ListFilter::all_inboxes(), "tenth", SortOrder::DateDesc, 3),
              (std::vector<int64_t>{ids[1420], ids[1410], ids[1400]}));

    sql(("UPDATE messages SET pinned=1 WHERE id=" + std::to_string(ids[30])).c_str());
    compare_plans("an old message pinned");
    EXPECT_EQ(list_message_ids(db(), ListFilter::all_inboxes(), "tenth", SortOrder::DateDesc, 2),
              (std::vector<int64_t>{ids[30], ids[1420]}));

    sql("UPDATE messages SET pinned=0");
    sql(("UPDATE messages SET date=date+200000 WHERE id<" + std::to_string(ids[20])).c_str());
    compare_plans("the oldest ids dated newest");
    EXPECT_EQ(list_message_ids(db(), ListFilter::all_inboxes(), "tenth", SortOrder::DateDesc, 3),
              (std::vector<int64_t>{ids[10], ids[0], ids[1420]}));
}

// A word that no longer term of the index begins with is searched as a
// whole, which must find exactly what the word finds as a prefix: words
// that are whole terms and words that begin longer ones, in other letter
// cases, with and without diacritics, in Cyrillic, of two tokens, next to a
// term that follows them without beginning with them, and a word that the
// index has no term for; each search's hits are those of the prefix query.
TEST_F(List, WordsSearchedWholeFindWhatTheirPrefixFinds) {
    const int64_t inbox = folder(1, "INBOX", "inbox");
    const char *subjects[] = {"invoice",   "invoices due", "café menu", "cafeteria", "Cafe",  "e-mail",
                              "email",     "mailbox",      "отчет",     "отчети",    "memo",  "memp",
                              "zeta memo", "Ünïcode",      "unicode",   "co-op",     "coop"};
    for (int i = 0; i < static_cast<int>(std::size(subjects)); ++i) add(1, inbox, msg(100 + i, subjects[i]));
    const auto prefix_hits = [&](std::string_view search) {
        std::string query;
        for (size_t start = 0; start < search.size();) {
            size_t end = search.find(' ', start);
            if (end == std::string_view::npos) end = search.size();
            std::string word(search.substr(start, end - start));
            std::erase(word, '"');
            if (end > start) query += (query.empty() ? "\"" : " \"") + word + "\"*";
            start = end + 1;
        }
        auto st = Statement::prepare(db().conn(), "SELECT rowid FROM fts WHERE fts MATCH ?1");
        EXPECT_TRUE(st && st->bind_all(query)) << query;
        std::vector<int64_t> ids;
        while (st && st->step() == Statement::Step::Row) ids.push_back(*st->get_int(0));
        return sorted(ids);
    };
    const char *searches[] = {"invoice", "invoices", "inv",     "café",   "CAFE",   "cafet",  "e-mail",
                              "mail",    "e-ma",     "отчет",   "ОТЧЕТИ", "отч",    "memo",   "zeta memo",
                              "memp",    "unicode",  "ÜNÏCODE", "co-op",  "co-o",   "\"invoice\"", "nothing"};
    for (const char *search : searches) {
        SCOPED_TRACE(search);
        const auto expected = prefix_hits(search);
        EXPECT_EQ(sorted(list_message_ids(db(), ListFilter::all_inboxes(), search, SortOrder::DateDesc, 100)),
                  expected);
        EXPECT_EQ(sorted(list_message_ids(db(), ListFilter::all_inboxes(), search, SortOrder::Subject, 100)),
                  expected);
    }
    EXPECT_EQ(prefix_hits("cafe").size(), 3u);
    EXPECT_EQ(prefix_hits("memo").size(), 2u);
}

}  // namespace
}  // namespace corvid::test
