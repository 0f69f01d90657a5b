// Reply, reply all and forward: the drafts the builder makes from an open
// message (subjects, recipients, quotes, threading, signature, the From
// account), the forward's attachment files, and the toolbar and keys that
// open them in a compose window.
#include "ui/reader/reply_forward.h"

#include <SDL2/SDL_scancode.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <cstdlib>

#include "base/text.h"
#include "headless.h"
#include "send_check.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;

// Checks reply and forward drafts on two levels. The ReplyDrafts tests hand a message, the
// accounts, a signature lookup and this fixed date text straight to build_reply_draft and compare
// the fields of the returned draft, or send it through a recording engine. ReplyFrames reaches the
// same drafts through keys and toolbar clicks, where a new entry in `app.compose_windows` is the
// result. Both fixtures force English, since subjects and quote lines are compared word for word,
// and ReplyFrames also redirects the cache folder where forwarded files are written.
constexpr std::string_view kDate = "05.06.2026 10:00";

std::vector<Account> accounts() {
    Account work;
    work.id = 1;
    work.email = "me@corvid.test";
    work.kind = AccountKind::Imap;
    Account local;
    local.id = 2;
    local.kind = AccountKind::Local;
    Account ann;
    ann.id = 3;
    ann.email = "ann@x.org";
    ann.kind = AccountKind::Pop3;
    return {work, local, ann};
}

// Only account 1 has a signature, so the body also tells which account the builder chose.
std::string signature_of(int64_t account) { return account == 1 ? "Ivan" : ""; }

// `v` with the To and Cc of a message whose headers hold these values, as
// the reader's display model reads them.
MessageView with_recipients(MessageView v, std::string_view to, std::string_view cc) {
    // Passing the values through the real parser keeps the display texts and the mailbox lists in
    // step. Only the recipient fields are taken over; the sender, subject and text of `v` stay.
    const MessageView parsed =
        parse_message_view(fmt::format("From: s@z.org\r\nTo: {}\r\nCc: {}\r\n\r\nx\r\n", to, cc), 0, 0, 0);
    v.to = parsed.to;
    v.cc = parsed.cc;
    v.to_mailboxes = parsed.to_mailboxes;
    v.cc_mailboxes = parsed.cc_mailboxes;
    return v;
}

// A message to account 1 with the display To only; its mailbox lists stay empty. Tests that depend
// on the recipients wrap it in with_recipients.
MessageView message(std::string subject) {
    MessageView v;
    v.id = 7;
    v.account_id = 1;
    v.subject = std::move(subject);
    v.from = "Sender <sender@z.org>";
    v.from_addr = "sender@z.org";
    v.to = "me@corvid.test";
    v.text = "Hello";
    return v;
}

class English : public ::testing::Test {
protected:
    void SetUp() override {
        // Remembers the language found, so that TearDown also undoes a switch made inside a test.
        was_english_ = is_english();
        set_english(true);
    }
    void TearDown() override { set_english(was_english_); }
    bool was_english_ = false;
};

using ReplyDrafts = English;

// Prefixes are matched without regard to case and are never doubled. "Re[2]:" does not count as a
// reply prefix, so it gets another "Re: ", while any subject starting with "fw" counts as
// forwarded, which is why "fwiw" stays as it is.
TEST_F(ReplyDrafts, Subjects) {
    const struct {
        const char *subject, *reply, *forward;
    } cases[] = {
        {"RE: Offer", "RE: Offer", "Fw: RE: Offer"},
        {"Re[2]: Offer", "Re: Re[2]: Offer", "Fw: Re[2]: Offer"},
        {"", "Re: ", "Fw: "},
        {"FWD: Offer", "Re: FWD: Offer", "FWD: Offer"},
        {"fwiw", "Re: fwiw", "fwiw"},
        {"Offer", "Re: Offer", "Fw: Offer"},
    };
    for (const auto &c : cases) {
        const MessageView v = message(c.subject);
        EXPECT_EQ(build_reply_draft(v, ReplyKind::Reply, accounts(), signature_of, kDate).subject, c.reply) << c.subject;
        EXPECT_EQ(build_reply_draft(v, ReplyKind::ReplyAll, accounts(), signature_of, kDate).subject, c.reply)
            << c.subject;
        EXPECT_EQ(build_reply_draft(v, ReplyKind::Forward, accounts(), signature_of, kDate).subject, c.forward)
            << c.subject;
    }
}

// Each line gets "> ", blank ones included, and a CRLF becomes a plain LF. The break at the end
// opens no further line, so "one\n" gives one quoted line, and a CR without an LF stays inside its
// line.
TEST_F(ReplyDrafts, Quotes) {
    const struct {
        const char *text, *quoted;
    } cases[] = {
        {"", ""},
        {"one", "> one"},
        {"one\n", "> one"},
        {"one\r\ntwo\r\n", "> one\n> two"},
        {"one\r\n\r\ntwo", "> one\n> \n> two"},
        {"\n", "> "},
        {"a\rb", "> a\rb"},
    };
    for (const auto &c : cases) EXPECT_EQ(quote_text(c.text), c.quoted) << c.text;
}

TEST_F(ReplyDrafts, RepliesAndReplyAll) {
    struct Case {
        const char *name;
        int64_t account;
        ReplyKind kind;
        std::string reply_to, to, cc, text, message_id, references;
        int64_t expected_account;
        std::string expected_to, expected_cc, body, in_reply_to, expected_references;
    };
    // Begins with two line breaks, which separate the quote from the signature, or leave room for
    // typing when there is no signature.
    const std::string header = "\n\nOn 05.06.2026 10:00, Sender <sender@z.org> wrote:\n";
    // Message ids are stored without brackets and gain them in the draft: "m2@x" after "<r0@x>
    // <r1@x>" gives all three in References. Without a Message-ID both threading fields stay
    // empty, even when the message has references. In a reply to all, the user's own address,
    // repeats and the address already in To are dropped ignoring case, and the first spelling is
    // kept.
    const Case cases[] = {
        {"reply with signature, CRLF quote", 1, ReplyKind::Reply, "", "me@corvid.test", "", "Hi\r\nthere\r\n",
         "m1@x", "", 1, "sender@z.org", "", "\n\n-- \nIvan" + header + "> Hi\n> there", "<m1@x>", "<m1@x>"},
        {"Reply-To wins, references chained, no signature", 3, ReplyKind::Reply, "list@z.org", "ann@x.org", "",
         "", "m2@x", "<r0@x> <r1@x>", 3, "list@z.org", "", header, "<m2@x>", "<r0@x> <r1@x> <m2@x>"},
        {"no Message-ID: no threading", 1, ReplyKind::Reply, "", "", "", "x", "", "<r0@x>", 1, "sender@z.org", "",
         "\n\n-- \nIvan" + header + "> x", "", ""},
        {"reply all: quoted comma name whole, own address in capitals, sender and repeat dropped", 1,
         ReplyKind::ReplyAll, "", "\"Doe, Jane\" <j@x.org>, ME@Corvid.Test",
         "bob@y.org, \"Doe, Jane\" <J@x.org>, Sender <SENDER@z.org>", "", "", "", 1, "sender@z.org",
         "\"Doe, Jane\" <j@x.org>, bob@y.org", "\n\n-- \nIvan" + header, "", ""},
        {"reply all: own ann keeps joann", 3, ReplyKind::ReplyAll, "", "joann@x.org, Ann <ann@x.org>", "", "", "",
         "", 3, "sender@z.org", "joann@x.org", header, "", ""},
        {"reply all: empty To", 3, ReplyKind::ReplyAll, "", "", "c@x.org", "", "", "", 3, "sender@z.org", "c@x.org",
         header, "", ""},
        {"reply all: empty To and Cc", 3, ReplyKind::ReplyAll, "", "", "", "", "", "", 3, "sender@z.org", "", header,
         "", ""},
        {"reply all to the Reply-To: the From stays", 1, ReplyKind::ReplyAll, "list@z.org", "<list@z.org>, me@corvid.test",
         "sender@z.org", "", "", "", 1, "list@z.org", "sender@z.org", "\n\n-- \nIvan" + header, "", ""},
        {"local-account message: the first sending account", 2, ReplyKind::Reply, "", "", "", "", "", "", 1,
         "sender@z.org", "", "\n\n-- \nIvan" + header, "", ""},
    };
    for (const Case &c : cases) {
        // Recipients go through the parser, while the remaining fields are set directly so that
        // each case controls them exactly.
        MessageView v = with_recipients(message("Offer"), c.to, c.cc);
        v.account_id = c.account;
        v.reply_to = c.reply_to;
        v.text = c.text;
        v.message_id = c.message_id;
        v.references = c.references;
        const Draft d = build_reply_draft(v, c.kind, accounts(), signature_of, kDate);
        EXPECT_EQ(d.account_id, c.expected_account) << c.name;
        EXPECT_EQ(d.to, c.expected_to) << c.name;
        EXPECT_EQ(d.cc, c.expected_cc) << c.name;
        // A reply never fills Bcc, carries no files and has id 0, whatever the case.
        EXPECT_EQ(d.bcc, "") << c.name;
        EXPECT_EQ(d.body, c.body) << c.name;
        EXPECT_EQ(d.in_reply_to, c.in_reply_to) << c.name;
        EXPECT_EQ(d.references, c.expected_references) << c.name;
        EXPECT_EQ(d.id, 0) << c.name;
        EXPECT_TRUE(d.attachments.empty()) << c.name;
    }
}

// Names with a comma, escaped quotes and an encoded name with a comma, read
// as the reader reads them: the reply and the reply to all pass the send
// check and go to exactly the addresses of the message.
TEST_F(ReplyDrafts, NamesThatNeedQuotingSendToExactlyTheirAddresses) {
    // Filled in by recording_app and used below to read what was sent.
    test::RecordingEngine *engine = nullptr;
    App app = test::recording_app(engine);
    app.sidebar_accounts = accounts();
    // The sender appears again in Cc with capitals, and must not be written to twice. The encoded
    // name hides a comma that shows up only after decoding.
    const MessageView v = parse_message_view(
        "From: \"Doe, Jane\" <jane@x.example>\r\n"
        "To: me@corvid.test, \"Ana \\\"Annie\\\" Dimitrova\" <ana@y.example>\r\n"
        "Cc: \"Roe, Rick\" <rick@y.example>, =?utf-8?B?0J/QtdGC0YDQvtCyLCDQmNCy0LDQvQ==?= <ivan@z.example>,\r\n"
        " \"Doe, Jane\" <JANE@x.example>\r\n"
        "Subject: Plans\r\nMessage-ID: <p1@x.example>\r\n\r\nHello\r\n",
        7, 1, 1);
    const struct {
        ReplyKind kind;
        std::vector<std::string> envelope;
    } cases[] = {
        {ReplyKind::Reply, {"jane@x.example"}},
        {ReplyKind::ReplyAll, {"jane@x.example", "ana@y.example", "rick@y.example", "ivan@z.example"}},
    };
    for (const auto &c : cases) {
        const Draft d = build_reply_draft(v, c.kind, app.sidebar_accounts, signature_of, kDate);
        // Goes through the compose window's own send check, so a name whose quoting was lost would
        // show up as an error or a wrong envelope.
        const test::SentDraft sent = test::send_as_the_window_does(app, *engine, d);
        EXPECT_EQ(sent.error, "") << d.to << " / " << d.cc;
        EXPECT_EQ(sent.envelope, c.envelope) << d.to << " / " << d.cc;
    }
    // Names with a comma are quoted again when the Cc text is built; unquoted, "Roe, Rick" would
    // read as two recipients.
    EXPECT_EQ(build_reply_draft(v, ReplyKind::ReplyAll, app.sidebar_accounts, signature_of, kDate).cc,
              "\"Ana \\\"Annie\\\" Dimitrova\" <ana@y.example>, \"Roe, Rick\" <rick@y.example>, "
              "\"Петров, Иван\" <ivan@z.example>");
}

TEST_F(ReplyDrafts, WithoutASendingAccount) {
    Account local;
    local.id = 2;
    local.kind = AccountKind::Local;
    MessageView v = with_recipients(message("Offer"), "me@corvid.test, other@y.org", "");
    v.account_id = 2;
    const Draft d = build_reply_draft(v, ReplyKind::ReplyAll, {local}, signature_of, kDate);
    EXPECT_EQ(d.account_id, 0);
    EXPECT_EQ(d.cc, "me@corvid.test, other@y.org");
    EXPECT_TRUE(d.body.starts_with("\n\nOn ")) << d.body;
}

TEST_F(ReplyDrafts, ForwardBodyAndBulgarianWords) {
    MessageView v = message("Offer");
    v.to = "me@corvid.test";
    v.cc = "cc@y.org";
    v.text = "line one\r\nline two";
    // Gives the message an id, so that the empty threading fields below show that a forward starts
    // a new thread.
    v.message_id = "m@x";
    const Draft d = build_reply_draft(v, ReplyKind::Forward, accounts(), signature_of, kDate);
    // The text is carried over unquoted with its CRLF intact, unlike in a reply, and the original
    // Cc is not listed in the block.
    EXPECT_EQ(d.body,
              "\n\n-- \nIvan\n\n---------- Forwarded message ----------\nFrom: Sender <sender@z.org>\n"
              "Date: 05.06.2026 10:00\nSubject: Offer\nTo: me@corvid.test\n\nline one\r\nline two");
    EXPECT_EQ(d.subject, "Fw: Offer");
    EXPECT_TRUE(d.to.empty() && d.cc.empty() && d.in_reply_to.empty() && d.references.empty());

    // The language is read when a draft is built, so the same message now yields Bulgarian words.
    // TearDown restores the setting.
    set_english(false);
    const Draft bg = build_reply_draft(v, ReplyKind::Forward, accounts(), signature_of, kDate);
    EXPECT_NE(bg.body.find("---------- Препратено писмо ----------\nОт: Sender"), std::string::npos) << bg.body;
    EXPECT_NE(bg.body.find("\nТема: Offer\nДо: "), std::string::npos) << bg.body;
    const Draft reply = build_reply_draft(v, ReplyKind::Reply, accounts(), signature_of, kDate);
    EXPECT_NE(reply.body.find("\n\nНа 05.06.2026 10:00, Sender <sender@z.org> написа:\n> line one"),
              std::string::npos)
        << reply.body;
}

// Builds a multipart message with a text part followed by one attachment per pair. Names and
// contents go in as they are, so a name must not contain a double quote and a body must not
// contain a boundary line.
std::string raw_with_files(const std::vector<std::pair<std::string, std::string>> &files) {
    std::string raw =
        "From: a@x.bg\r\nTo: b@x.bg\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
        "--B\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nhello\r\n";
    for (const auto &[name, body] : files)
        raw += fmt::format(
            "--B\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"{}\"\r\n\r\n"
            "{}\r\n",
            name, body);
    return raw + "--B--\r\n";
}

// Covers what could make one file replace another or leave the folder: a repeated name and a name
// that climbs out with "../".
TEST_F(ReplyDrafts, ForwardAttachmentsKeepEveryFileInsideTheirFolder) {
    test::TempDir root;
    MessageView v = message("Offer");
    v.id = 42;
    const std::string raw = raw_with_files({{"a.pdf", "first"}, {"../../x.sh", "echo"}, {"a.pdf", "second"}});
    // The entries carry empty names and only an index, so the file names expected below can come
    // only from the raw message.
    for (uint64_t i = 0; i < 4; ++i) v.attachments.push_back({"", "", i, 0});  // index 3 does not exist
    const fs::path folder = root.path() / "fw-42";
    const std::vector<std::string> paths = write_forward_attachments(v, raw, root.path());
    // Slashes become underscores, turning "../../x.sh" into ".._.._x.sh". The second a.pdf is
    // numbered "a (1).pdf", and index 3 adds no path.
    EXPECT_EQ(paths, (std::vector<std::string>{(folder / "a.pdf").string(), (folder / ".._.._x.sh").string(),
                                               (folder / "a (1).pdf").string()}));
    EXPECT_EQ(test::read_file(folder / "a.pdf"), "first");
    EXPECT_EQ(test::read_file(folder / "a (1).pdf"), "second");
    // Counts regular files under the whole root, not just in the message's folder, so an extra
    // file written beside it would be noticed.
    size_t files = 0;
    for (const auto &e : fs::recursive_directory_iterator(root.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 3u);
    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask removes the file type bits; 0700 leaves the folder to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Without a raw message there is nothing to attach.
    EXPECT_TRUE(write_forward_attachments(v, "", root.path()).empty());
}

// The window: the toolbar's and the keys' reply, reply all and forward.
struct ReplyFrames : test::Headless {
    test::TempDir cache;
    std::string old_cache;
    // Kept apart from the text, because a variable that was set but empty has to be restored
    // differently from one that was not set.
    bool had_cache = false;
    bool was_english = false;

    void SetUp() override {
        Headless::SetUp();
        was_english = is_english();
        set_english(true);
        // The comma makes both assignments the body of the if. The value is copied here, before
        // setenv replaces it.
        if (const char *c = std::getenv("XDG_CACHE_HOME")) had_cache = true, old_cache = c;
        ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
        // Set before the first frame, so the window starts with the accounts from which the reply
        // drafts pick their sender.
        app.sidebar_accounts = accounts();
        frame(t0);
    }
    void TearDown() override {
        if (had_cache)
            ::setenv("XDG_CACHE_HOME", old_cache.c_str(), 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
        set_english(was_english);
        Headless::TearDown();
    }
    // Presses Ctrl, optionally with Shift, and one key for a single frame. The second frame sees
    // everything released, so the same key can be pressed again as a new stroke.
    void press(int scancode, bool shift = false) {
        set_keys(true, shift);
        set_key(scancode, true);
        next_frame();
        set_key(scancode, false);
        set_keys(false, false);
        next_frame();
    }
};

TEST_F(ReplyFrames, KeysActOnlyOnALoadedMessage) {
    // The row selection and the opened message are separate state, and both are set to make this
    // look like an opened row.
    app.selection = {10};
    app.select_message(10, clock);
    next_frame();
    press(SDL_SCANCODE_R);
    EXPECT_TRUE(app.compose_windows.empty()) << "Reply before the message loaded does nothing";

    auto v = std::make_unique<MessageView>(message("Offer"));
    v->id = 10;
    v->message_id = "m@x";
    // Only the attachment's description is known here. The raw message is supplied later, so the
    // reply below has to manage without it.
    v->attachments.push_back({"r.pdf", "application/pdf", 0, 3});
    engine->queued.push_back(event::MessageOpened{std::move(v)});
    next_frame();
    ASSERT_TRUE(app.reader_view);

    press(SDL_SCANCODE_R);
    ASSERT_EQ(app.compose_windows.size(), 1u);
    EXPECT_EQ(app.compose_windows[0].draft.to, "sender@z.org");
    EXPECT_EQ(app.compose_windows[0].draft.in_reply_to, "<m@x>");
    EXPECT_TRUE(engine->bodies_loaded.empty()) << "a reply reads no raw message";

    // The reply's body takes the keyboard (here its window is drawn inside
    // the main one, which then takes no shortcuts); leaving it gives it back.
    ImGui::ClearActiveID();
    next_frame();
    press(SDL_SCANCODE_R, true);
    ASSERT_EQ(app.compose_windows.size(), 2u);
    EXPECT_EQ(app.compose_windows[1].draft.subject, "Re: Offer");
    // The only recipient was the user's own address, so a reply to all has nobody left for Cc.
    EXPECT_EQ(app.compose_windows[1].draft.cc, "");

    // Forwarding needs the raw message to write its files, so the engine gets one for id 10 now.
    engine->bodies[10] = raw_with_files({{"r.pdf", "%PDF"}});
    ImGui::ClearActiveID();
    next_frame();
    press(SDL_SCANCODE_F);
    ASSERT_EQ(app.compose_windows.size(), 3u);
    const Draft &fw = app.compose_windows[2].draft;
    EXPECT_EQ(fw.subject, "Fw: Offer");
    // One load in total, made by the forward alone; the two replies before it read nothing.
    EXPECT_EQ(engine->bodies_loaded, std::vector<int64_t>{10});
    ASSERT_EQ(fw.attachments.size(), 1u);
    // The file is written to the redirected cache, in a folder named after the message id, and the
    // draft keeps its path.
    EXPECT_EQ(fw.attachments[0], (cache.path() / "corvidmail" / "fw-10" / "r.pdf").string());
    EXPECT_EQ(test::read_file(fw.attachments[0]), "%PDF");
    EXPECT_EQ(app.compose_windows[2].draft.account_id, 1);
}

TEST_F(ReplyFrames, ToolbarButtons) {
    // The extra address in Cc is what tells a reply to all from a plain reply, as both give the
    // same subject.
    auto v = std::make_unique<MessageView>(with_recipients(message("Offer"), "me@corvid.test", "other@y.org"));
    v->id = 11;
    app.selection = {11};
    app.select_message(11, clock);
    engine->queued.push_back(event::MessageOpened{std::move(v)});
    next_frame();
    next_frame();
    const struct {
        char32_t icon;
        const char *subject, *cc;
    } cases[] = {{0xE97A, "Re: Offer", ""}, {0xE8C2, "Re: Offer", "other@y.org"}, {0xE72D, "Fw: Offer", ""}};
    for (const auto &c : cases) {
        // Looked up in each round, because every click runs frames that replace the drawn record
        // and may move the buttons.
        const DrawnText *button = drawn.find_icon(c.icon);
        ASSERT_NE(button, nullptr) << std::hex << static_cast<uint32_t>(c.icon);
        // Windows opened by earlier rounds stay open, so each click is checked as one more than
        // before, and the new one is the last.
        const size_t before = app.compose_windows.size();
        click(ImVec2((button->min.x + button->max.x) / 2, (button->min.y + button->max.y) / 2));
        ASSERT_EQ(app.compose_windows.size(), before + 1) << c.subject;
        EXPECT_EQ(app.compose_windows.back().draft.subject, c.subject);
        EXPECT_EQ(app.compose_windows.back().draft.cc, c.cc);
        // Draws once more with the new compose window present, so the next icon is found where it
        // now stands.
        next_frame();
    }
}

}  // namespace
}  // namespace corvid
