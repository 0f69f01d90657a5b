// The fields block of a compose window: From is the action bar's; here the
// To, Cc and Bcc rows with their address suggestions, the subject, the
// attachment chips with their size warning, the priority and the error line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/contacts.h"

namespace corvid {

// What the fields block keeps between frames for one compose window (the
// open suggestion list and its highlighted row).
struct ComposeFieldsState {
    int suggestion_row = -1;
};

// One compose window's fields as the block edits them.
struct ComposeFieldsTarget {
    uint64_t number = 0;  // the window's number; salts every widget id
    std::string &to;
    std::string &cc;
    std::string &bcc;
    std::string &subject;
    std::vector<std::string> &attachments;
    uint8_t &priority;
    bool &show_cc_bcc;
    bool &dirty;
    const std::string &error_text;
    const std::vector<Contact> &contacts;
    ComposeFieldsState &state;
};

// Draws the block at the layout cursor, across the available width.
void show_compose_fields(ComposeFieldsTarget target);

}  // namespace corvid
