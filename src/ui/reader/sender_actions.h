// The sender actions: one block of menu rows that marks the senders of the
// chosen messages as important (or not), reports the messages as spam,
// blocks the senders or their whole domain. The row menu, the Mark menu and
// the reader's More menu draw it at their end.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/message_list.h"

namespace corvid {

struct App;

// The walk over the shown rows that yields the senders of the chosen ones.
struct SelectedSenderWalk {
    const std::vector<MessageRow> *rows = nullptr;
    const std::vector<int64_t> *ids = nullptr;
    size_t next = 0;
};
// The next chosen row's sender, lower-cased, when it holds an "@"; none at the end.
std::optional<std::string> next_selected_sender(SelectedSenderWalk &walk);

// What the block shows for a set of chosen messages.
struct SenderActionsModel {
    std::vector<std::string> senders;  // lower-case, byte order, each once
    bool all_important = false;
    std::optional<std::string> domain;  // "@domain" to offer for blocking
};
// The chosen rows' senders, else `open_from` (the open message's sender, no
// "@" test) when no chosen row gives one.
SenderActionsModel sender_actions_model(const std::vector<MessageRow> &rows, const std::vector<int64_t> &ids,
                                        std::optional<std::string_view> open_from,
                                        const std::set<std::string> &important);

// Whether "@domain" is one of the large free-mail domains, never offered
// for blocking as a whole.
bool is_public_mail_domain(std::string_view at_domain);

// The label of the block-sender row: the one address, else the count.
std::string block_sender_label(const std::vector<std::string> &senders);

// Draws the block into the open menu and runs a click on it; `ids` are the
// chosen messages.
void show_sender_actions(App &app, const std::vector<int64_t> &ids);

}  // namespace corvid
