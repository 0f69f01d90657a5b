// Covers mailbox names in modified UTF-7 (both ways, malformed input
// included), folder roles from special-use marks and names, and role names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "imap/mailbox_names.h"

namespace corvid {
namespace {

// Names whose encoded form is fixed; each must also decode back.
TEST(MailboxNames, EncodesAndDecodesBothWays) {
    struct Case {
        std::string text;
        std::string encoded;
    } cases[] = {
        {"INBOX", "INBOX"},
        {"Entwürfe", "Entw&APw-rfe"},
        {"Q&A", "Q&-A"},
        {"a&b", "a&-b"},
        {"&", "&-"},
        {"Чернови", "&BCcENQRABD0EPgQyBDg-"},
        {"Изпратени писма", "&BBgENwQ,BEAEMARCBDUEPQQ4- &BD8EOARBBDwEMA-"},
        // A character above U+FFFF goes as its surrogate pair inside one run.
        {"\U0001F600", "&2D3eAA-"},
        {"x\U0001F600ä", "x&2D3eAADk-"},
        // Base64's "/" is written as ",".
        {"\u03FF", "&A,8-"},
        // Controls and DEL are not written as themselves.
        {"a\tb\x7F", "a&AAk-b&AH8-"},
        {"[Mail]/Sent Items", "[Mail]/Sent Items"},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(encode_mailbox_name(c.text), c.encoded) << c.text;
        EXPECT_EQ(decode_mailbox_name(c.encoded), c.text) << c.encoded;
    }
}

// What a server may send that is not proper modified UTF-7: shown as written,
// or with U+FFFD where the UTF-16 inside a run is broken.
TEST(MailboxNames, DecodesMalformedNamesTolerantly) {
    struct Case {
        std::string name;
        std::string shown;
    } cases[] = {
        {"a&", "a&"},                       // a lone "&" at the end
        {"Box&Entw", "Box&Entw"},           // "&" and letters without a closing "-"
        {"&AP-", "&AP-"},                   // leftover bits not zero
        {"&A*B-x", "&A*B-x"},               // not the base64 alphabet
        {"&A-", "&A-"},                     // a sixth of a byte
        {"&AOQ=-", "ä"},                    // padding is accepted
        {"&AOQ==-", "&AOQ==-"},             // but must complete a group
        {"&AOQA-", "ä"},                    // an odd last byte is dropped
        {"&2D0-", "\uFFFD"},                // a high surrogate alone
        {"&3gA-x", "\uFFFDx"},              // a low surrogate alone
        {"&AP-&AOQ-", "&AP-ä"},             // decoding goes on after a bad run
        {"Entwürfe", "Entwürfe"},           // raw UTF-8 from the server is kept
        {"bad\xFF", "bad\uFFFD"},           // bytes that are not text are not
    };
    for (const auto &c : cases) EXPECT_EQ(decode_mailbox_name(c.name), c.shown) << c.name;
}

TEST(FolderRoles, FromSpecialUseMarksNamesAndPlace) {
    using Attrs = std::vector<std::string>;
    struct Case {
        Attrs attributes;
        std::string path;
        std::string delimiter;
        std::string role;
    } cases[] = {
        // Special-use marks win, in the server's order, whatever the name.
        {{"\\HasNoChildren", "\\Trash"}, "Papierkorb", "/", "trash"},
        {{"\\Sent", "\\Trash"}, "Both", "/", "sent"},
        {{"\\Trash", "\\Sent"}, "Both", "/", "trash"},
        {{"\\Flagged"}, "Starred", "/", "flagged"},
        {{"\\All"}, "[Gmail]/All Mail", "/", "all"},
        {{"\\Archive"}, "a/b/c", "/", "archive"},
        {{"\\Drafts"}, "x", ".", "drafts"},
        {{"\\Junk"}, "x", ".", "junk"},
        {{"\\sent"}, "x", "/", "sent"},
        {{"\\Sent"}, "[Mail]/Sent Items", "/", "sent"},
        {{}, "[Mail]/Sent Items", "/", ""},
        {{"\\Noselect", "\\HasChildren"}, "Trash", "/", "trash"},
        // "all" and "flagged" only ever come from marks.
        {{}, "All Mail", "/", ""},
        {{}, "Flagged", "/", ""},
        // Only the path INBOX itself, in any letter case, is the inbox.
        {{}, "inbox", "/", "inbox"},
        {{}, "Inbox", ".", "inbox"},
        {{}, "INBOX", "", "inbox"},
        {{}, "INBOX/Inbox", "/", ""},
        {{}, "Work.INBOX", ".", ""},
        // Names in both languages, compared lower-cased, at the top level...
        {{}, "Sent Items", "/", "sent"},
        {{}, "SENT", ".", "sent"},
        {{}, "Junk E-mail", "/", "junk"},
        {{}, "Bulk Mail", "/", "junk"},
        {{}, "Deleted Messages", "/", "trash"},
        {{}, "Bin", "/", "trash"},
        {{}, "Archives", "/", "archive"},
        {{}, "Draft", "/", "drafts"},
        {{}, "&BBgENwQ,BEAEMARCBDUEPQQ4- &BD8EOARBBDwEMA-", "/", "sent"},  // Изпратени писма
        {{}, "&BCcENQRABD0EPgQyBDg-", "/", "drafts"},                      // Чернови
        {{}, "&BBAEQARFBDgEMg-", "/", "archive"},                          // Архив
        {{}, "&BB0ENQQ2BDUEOwQwBD0EMA- &BD8EPgRJBDA-", "/", "junk"},       // Нежелана поща
        {{}, "&BBoEPgRIBEcENQ-", ".", "trash"},                            // Кошче
        {{}, "Sent Mail Old", "/", ""},
        // ...or directly below INBOX, with either delimiter.
        {{}, "INBOX.Sent", ".", "sent"},
        {{}, "inbox.spam", ".", "junk"},
        {{}, "INBOX/&BCcENQRABD0EPgQyBDg-", "/", "drafts"},
        {{}, "INBOX.Archive.2020", ".", ""},
        {{}, "Work/Sent", "/", ""},
        {{}, "Work.Sent", ".", ""},
        {{}, "INBOXES.Sent", ".", ""},
        {{}, "INBOX.", ".", ""},
        // A "." is only a delimiter when the server says so.
        {{}, "INBOX.Sent", "/", ""},
        {{}, "Sent.Items", "/", ""},
        // Without a delimiter the whole path is the name.
        {{}, "Drafts", "", "drafts"},
        {{}, "a/Drafts", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(detect_folder_role(c.attributes, c.path, c.delimiter), c.role)
            << c.path << " delimiter '" << c.delimiter << "'";
    }
}

}  // namespace
}  // namespace corvid
