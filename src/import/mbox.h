// The MBOX format: reading a file's messages a batch at a time, splitting
// text into messages and writing messages into one, with "From " lines of the
// messages quoted by a leading '>'.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace corvid {

// The separator line written before every exported message (LF ended).
inline constexpr std::string_view kMboxSeparator = "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n";

// Messages read together, kept in one block of memory.
class MboxBatch {
public:
    size_t size() const { return spans_.size(); }
    bool empty() const { return spans_.empty(); }
    std::string_view operator[](size_t i) const { return {data_.get() + spans_[i].first, spans_[i].second}; }
    // The bytes of all its messages together.
    size_t bytes() const { return bytes_; }

private:
    friend class MboxReader;
    std::unique_ptr<char[]> data_;
    std::vector<std::pair<size_t, size_t>> spans_;  // (offset, length) of each message
    size_t bytes_ = 0;
};

// Reads the messages of an MBOX stream in file order, by these rules: a
// line starting with "From " separates messages when it is the first such
// line or follows an empty line; text before the first one is ignored; one
// '>' is taken from lines that start with '>'s and "From ". Messages keep
// their bytes otherwise (line ends as they are); empty messages are left out.
// Holds the batch being read and the rest of the last read, never the whole
// stream: each message's bytes are moved into place in the buffer they were
// read into, without a copy of their own.
class MboxReader {
public:
    // Fills the buffer with up to its size in bytes; 0 at the end.
    using Source = std::function<Result<size_t>(std::span<char>)>;
    static constexpr size_t kReadSize = 256 * 1024;

    // `read_size` is the most asked of `source` at once.
    explicit MboxReader(Source source, size_t read_size = kReadSize);

    // The next messages: after at least one, the batch ends once it holds
    // `max_count` messages or `max_bytes` bytes, or its buffer is full; a
    // message larger than that is read whole into a batch of its own. An
    // empty batch at the end; the source's error when a read fails.
    Result<MboxBatch> next_batch(size_t max_count, size_t max_bytes);

private:
    // Reads more into the buffer, making room first when it is full (or
    // sets `batch_full` when the batch holds a message and the buffer is
    // full); false at the end of the stream.
    Result<bool> fill(const MboxBatch &batch, bool &batch_full);
    // One whole line [scan_, eol): the rules above.
    void take_line(size_t eol, MboxBatch &batch);
    // Hands the buffer to `batch` and starts a new one with what is left.
    void cut(MboxBatch &batch, size_t capacity);

    Source source_;
    size_t read_size_;
    std::unique_ptr<char[]> buf_;
    size_t cap_ = 0;        // size of buf_
    size_t len_ = 0;        // bytes read into buf_
    size_t scan_ = 0;       // start of the next line not yet taken
    size_t msg_start_ = 0;  // start of the message being read
    size_t write_ = 0;      // end of its bytes so far (lines move down over taken '>'s)
    size_t searched_ = 0;   // bytes after scan_ known to hold no LF
    bool started_ = false;  // a separator was met
    bool prev_empty_ = false;
    bool eof_ = false;
};

// The messages of an MBOX text, by the rules of MboxReader.
std::vector<std::string> split_mbox(std::string_view data);
// Appends one message: the separator, the message with every line that
// starts with '>'s and "From " given one more '>', a line end when the
// message is empty or lacks a final one, and an empty line.
void append_mbox_message(std::string &out, std::string_view raw);

}  // namespace corvid
