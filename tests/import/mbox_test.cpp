// Reading and writing MBOX text: the splitting rules, the reader through small
// reads and batches, and the quoting of what is written.
#include "import/mbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>

#include "support/temp_dir.h"
#include "python_mbox.h"

namespace corvid {
namespace {

// Pins down how mailbox text is split into messages and how messages are written back out. One
// table of inputs and expected messages drives both the whole-text split and the batch reader, so
// a case added there checks that the two agree. The reader gets its bytes from an in-memory source
// that limits each read and can fail at a chosen offset. The writing tests compare exact bytes,
// then read the output back through Python and through the splitter.
struct SplitCase {
    const char *what;
    std::string data;
    std::vector<std::string> messages;
};

// Expected messages leave out the separator line but keep the empty line that stands before the
// next separator. In "From a\nX: 1\n\nFrom b\nX: 2\n" the first message would therefore be "X:
// 1\n\n".
std::vector<SplitCase> split_cases() {
    std::string long_body;
    for (int i = 0; i < 300; ++i) long_body += (i % 7 == 3 ? ">From line " : "line ") + std::to_string(i) + "\r\n";
    std::string long_unquoted;
    // Must stay in step with long_body: the same 300 lines, with the '>' gone from those where i %
    // 7 is 3 (3, 10, 17 and so on), since reading removes one quote.
    for (int i = 0; i < 300; ++i) long_unquoted += (i % 7 == 3 ? "From line " : "line ") + std::to_string(i) + "\r\n";
    return {
        {"empty", "", {}},
        {"text before the first separator is ignored",
         "junk\nFrom a Mon\nSubject: 1\n\nbody\n",
         {"Subject: 1\n\nbody\n"}},
        {"a From line without an empty line before it stays in the message",
         "From a\nX: 1\n\nline\nFrom here on\n\nFrom b\nX: 2\n",
         {"X: 1\n\nline\nFrom here on\n\n", "X: 2\n"}},
        {"quoted From lines lose one quote; From: headers stay",
         "From a\r\nFrom: x@y\r\n\r\n>From me\r\n>>From you\r\n>not from\r\n",
         {"From: x@y\r\n\r\nFrom me\r\n>From you\r\n>not from\r\n"}},
        {"a separator right after a separator is text; CR LF empty line separates; no final LF",
         "From a\nFrom b\nX\r\n\r\nFrom c\nlast",
         {"From b\nX\r\n\r\n", "last"}},
        {"a message without bytes is dropped", "From a\n", {}},
        {"almost separators: a lone CR before From, From without its blank, '>' then a blank",
         "From a\nA\n\r\nFrom b\n\rFrom c\n\nFromd\n\n> From e\n\n>From\n\nFrom f\nF",
         {"A\n\r\n", "\rFrom c\n\nFromd\n\n> From e\n\n>From\n\n", "F"}},
        {"many short messages, each a line or two",
         "From 1\na\n\nFrom 2\nb\r\n\r\nFrom 3\n\nFrom 4\n>From c\n\nFrom 5\nd",
         {"a\n\n", "b\r\n\r\n", "\n", "From c\n\n", "d"}},
        {"a long message with quoted lines among its lines, after a long preamble",
         std::string(1000, 'p') + "\n\nFrom a\n" + long_body + "\nFrom b\nshort\n",
         {long_unquoted + "\n", "short\n"}},
        {"an empty line right after a quoted line still ends the message",
         "From a\n>From q\r\n\r\nFrom b\n>>From r\n\nFrom c\nx\n",
         {"From q\r\n\r\n", ">From r\n\n", "x\n"}},
        {"only text, no separator", "no separator here\n\nat all\n", {}},
    };
}

TEST(MboxSplit, Table) {
    for (const auto &c : split_cases()) EXPECT_EQ(split_mbox(c.data), c.messages) << c.what;
}

// Every message of `data` read through a reader that gets at most
// `read_size` bytes per read, in batches of `max_count` messages or
// `max_bytes` bytes; "error: ..." when a read fails.
std::vector<std::string> read_through(std::string_view data, size_t read_size, size_t max_count, size_t max_bytes,
                                      size_t fail_after = std::string::npos) {
    // Bytes handed out so far. The source captures it by reference, so it carries the position
    // from one read to the next.
    size_t given = 0;
    MboxReader reader(
        [&](std::span<char> buf) -> Result<size_t> {
            if (given >= fail_after) return fail(ErrorKind::io, "box.mbox: Input/output error");
            // Stopping short at fail_after lets all bytes before that offset arrive before the
            // next call fails. With the default npos the third limit never takes effect, and once
            // the data is used up n is 0, which signals the end of input.
            const size_t n = std::min({buf.size(), data.size() - given, fail_after - given});
            std::copy_n(data.data() + given, n, buf.data());
            given += n;
            return n;
        },
        read_size);
    std::vector<std::string> out;
    // The bound makes a reader that never returns an empty batch end in a failed comparison
    // instead of a hang.
    for (int guard = 0; guard < 100000; ++guard) {
        auto batch = reader.next_batch(max_count, max_bytes);
        if (!batch) {
            out.push_back("error: " + batch.error());
            break;
        }
        if (batch->empty()) break;
        EXPECT_LE(batch->size(), max_count);
        // Summed to check the batch's own total and its byte bound. With a bound of 100, sizes 60
        // and 50 pass because 110 - 50 is below 100, while a further message of 10 fails because
        // 120 - 10 is not.
        size_t bytes = 0;
        for (size_t i = 0; i < batch->size(); ++i) {
            out.emplace_back((*batch)[i]);
            bytes += (*batch)[i].size();
        }
        EXPECT_EQ(batch->bytes(), bytes);
        // Past its first message a batch stays below its byte bound.
        EXPECT_LT(bytes - (*batch)[batch->size() - 1].size(), std::max<size_t>(max_bytes, 1));
    }
    return out;
}

TEST(MboxReader, SmallReadsAndBatchesSplitExactlyAsAWholeRead) {
    // Read sizes that put every line end, CR LF pair, '>' and separator of
    // the cases across a read boundary somewhere; batches of one message,
    // of one byte, and unbounded.
    const size_t read_sizes[] = {1, 2, 3, 5, 7, 13, 64, MboxReader::kReadSize};
    // Each pair is message count, then byte bound. A bound of 1 must still yield a whole message
    // per batch, and {1000, 1 << 20} is larger than any case needs.
    const std::pair<size_t, size_t> batches[] = {{1, 1 << 20}, {1000, 1}, {1000, 1 << 20}, {3, 100}};
    for (const auto &c : split_cases()) {
        for (const size_t read_size : read_sizes) {
            for (const auto &[count, bytes] : batches) {
                EXPECT_EQ(read_through(c.data, read_size, count, bytes), c.messages)
                    << c.what << "; read size " << read_size << ", batch " << count << "/" << bytes;
            }
        }
    }
}

TEST(MboxReader, AReadErrorEndsTheReadingWithTheSourcesError) {
    const std::string data = "From a\nX: 1\n\nFrom b\nX: 2\n\nFrom c\nX: 3\n";
    // Byte 20 falls right after "From b\n" (13 bytes up to the separator, 7 for it), so the first
    // message is complete and must be delivered before the error.
    const auto out = read_through(data, 4, 1, 1 << 20, 20);
    EXPECT_EQ(out, (std::vector<std::string>{"X: 1\n\n", "error: box.mbox: Input/output error"}));
}

TEST(MboxWrite, QuotesFromLinesAndEndsEachMessage) {
    std::string out;
    append_mbox_message(out, "From: a@b\r\nSubject: s\r\n\r\nFrom here\r\n>From there\r\nFromage\r\nend");
    // Even an empty message gets a line end and then the empty line, hence the two LFs after its
    // separator.
    append_mbox_message(out, "");
    EXPECT_EQ(out,
              "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n"
              "From: a@b\r\nSubject: s\r\n\r\n>From here\r\n>>From there\r\nFromage\r\nend\n\n"
              "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n\n\n");
}

TEST(MboxWrite, PythonReadsTheSameMessages) {
    const std::vector<std::string> messages = {
        "Subject: one\r\n\r\nFrom the start\r\n\r\nFrom after an empty line\r\n",
        "Subject: two\n\n>From quoted\n\nFrom x\n",
        "Subject: three\n\nno final line end",
    };
    std::string out;
    for (const auto &m : messages) append_mbox_message(out, m);
    test::TempDir dir;
    test::write_file(dir / "out.mbox", out);
    EXPECT_EQ(test::python_mbox(dir / "out.mbox"), (std::vector<std::string>{"3", "one", "two", "three"}));
    // Reading back gives each message with the empty line written after it.
    const auto back = split_mbox(out);
    // An assertion, so that a wrong count stops the test before back is indexed.
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], messages[0] + "\n");
    EXPECT_EQ(back[1], messages[1] + "\n");
    // Two LFs here: one ends the unfinished last line, the other is the empty line.
    EXPECT_EQ(back[2], messages[2] + "\n\n");
}

}  // namespace
}  // namespace corvid
