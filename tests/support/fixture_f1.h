// Fixture F1: a small, complete mailbox written through the store's own
// functions, for tests of the window and tools that read a whole store.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "store/sqlite.h"

namespace corvid::test {

// The ids the fixture created.
struct F1 {
    int64_t imap = 0, pop3 = 0, local = 0;      // accounts
    int64_t imap_inbox = 0, pop3_inbox = 0;     // the two inbox-role folders
    int64_t project_child = 0;                  // a folder nested two levels deep
    std::vector<int64_t> inbox_messages;        // newest first (the list shows the pinned [6] first)
    std::vector<int64_t> outbox, drafts;
};

inline constexpr int64_t kF1Unread = 3;
inline constexpr int64_t kF1OutboxPending = 4;  // queued or failed
inline constexpr const char *kF1VipAddress = "elena@vip.example";

// Seeds an empty store, with `now` as the present (Unix seconds): English
// texts and offline; an IMAP, a POP3 and the local account, each with its
// roles and nested folders; eight IMAP inbox messages spread over the date
// groups from today to over a year ago, three of them unread, one from an
// important sender and the 45-day "Monthly statement" pinned; five outbox
// rows (two scheduled an hour ahead, one queued again after the error
// "timeout", one failed with "550 rejected", one sent yesterday); two drafts.
Result<F1> seed_f1(const DbLock &db, int64_t now);

}  // namespace corvid::test
