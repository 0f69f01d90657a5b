// Reading, splitting and writing MBOX text.
#include "import/mbox.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace corvid {
namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// True for a line of '>'s followed by "From " (at least one '>' when
// `min_quotes` is 1).
bool is_quoted_from(std::string_view line, size_t min_quotes) {
    size_t q = 0;
    while (q < line.size() && line[q] == '>') ++q;
    return q >= min_quotes && starts_with(line.substr(q), "From ");
}

std::unique_ptr<char[]> make_buffer(size_t size) { return std::make_unique_for_overwrite<char[]>(size); }

}  // namespace

MboxReader::MboxReader(Source source, size_t read_size)
    : source_(std::move(source)), read_size_(std::max<size_t>(read_size, 1)) {}

void MboxReader::take_line(size_t eol, MboxBatch &batch) {
    char *b = buf_.get();
    const std::string_view line(b + scan_, eol - scan_);
    const bool empty = line == "\n" || line == "\r\n";  // before the line moves over itself
    if (starts_with(line, "From ") && (!started_ || prev_empty_)) {
        if (write_ > msg_start_) {
            batch.spans_.emplace_back(msg_start_, write_ - msg_start_);
            batch.bytes_ += write_ - msg_start_;
        }
        started_ = true;
        msg_start_ = write_ = eol;
    } else if (!started_) {
        msg_start_ = write_ = eol;
    } else {
        const size_t skip = line[0] == '>' && is_quoted_from(line, 1) ? 1 : 0;
        const size_t n = line.size() - skip;
        if (write_ != scan_ + skip) std::memmove(b + write_, b + scan_ + skip, n);
        write_ += n;
    }
    prev_empty_ = empty;
    scan_ = eol;
    searched_ = 0;
}

void MboxReader::cut(MboxBatch &batch, size_t capacity) {
    // The message being read and the bytes not yet looked at move to a new
    // buffer; the old one stays with the batch, which only reads below them.
    const size_t head = write_ - msg_start_;
    const size_t rest = len_ - scan_;
    const size_t cap = std::max(capacity, head + rest + read_size_);
    std::unique_ptr<char[]> fresh = make_buffer(cap);
    std::memcpy(fresh.get(), buf_.get() + msg_start_, head);
    std::memcpy(fresh.get() + head, buf_.get() + scan_, rest);
    batch.data_ = std::exchange(buf_, std::move(fresh));
    cap_ = cap;
    msg_start_ = 0;
    write_ = scan_ = head;
    len_ = head + rest;
}

Result<bool> MboxReader::fill(const MboxBatch &batch, bool &batch_full) {
    if (len_ == cap_) {
        if (!batch.empty()) {
            batch_full = true;
            return true;
        }
        // Room for more: drop what lies before the message being read and
        // the gaps left by taken '>'s when that frees at least half the
        // buffer, else double it (a message larger than the buffer), so
        // that each byte is moved a bounded number of times.
        const size_t head = write_ - msg_start_;
        const size_t rest = len_ - scan_;
        const size_t free = cap_ - head - rest;
        const bool compact = free > 0 && free >= cap_ / 2;
        const size_t cap = compact ? cap_ : cap_ * 2;
        std::unique_ptr<char[]> target = compact ? std::move(buf_) : make_buffer(cap);
        std::memmove(target.get(), (compact ? target.get() : buf_.get()) + msg_start_, head);
        std::memmove(target.get() + head, (compact ? target.get() : buf_.get()) + scan_, rest);
        buf_ = std::move(target);
        cap_ = cap;
        msg_start_ = 0;
        write_ = scan_ = head;
        len_ = head + rest;
    }
    CORVID_TRY(const size_t n, source_(std::span<char>(buf_.get() + len_, std::min(cap_ - len_, read_size_))));
    len_ += n;
    return n > 0;
}

Result<MboxBatch> MboxReader::next_batch(size_t max_count, size_t max_bytes) {
    MboxBatch batch;
    if (eof_) return batch;
    max_count = std::max<size_t>(max_count, 1);
    const size_t capacity = std::max(max_bytes, read_size_);
    if (!buf_) {
        buf_ = make_buffer(capacity);
        cap_ = capacity;
    }
    for (;;) {
        // Every whole line read so far.
        while (const void *lf = std::memchr(buf_.get() + scan_ + searched_, '\n', len_ - scan_ - searched_)) {
            take_line(static_cast<size_t>(static_cast<const char *>(lf) - buf_.get()) + 1, batch);
            if (batch.size() >= max_count || batch.bytes_ >= max_bytes) {
                cut(batch, capacity);
                return batch;
            }
        }
        searched_ = len_ - scan_;
        bool batch_full = false;
        CORVID_TRY(const bool more, fill(batch, batch_full));
        if (batch_full) {
            cut(batch, capacity);
            return batch;
        }
        if (!more) break;
    }
    // The end: the last line may lack its LF; the message being read is done.
    eof_ = true;
    if (scan_ < len_) take_line(len_, batch);
    if (started_ && write_ > msg_start_) {
        batch.spans_.emplace_back(msg_start_, write_ - msg_start_);
        batch.bytes_ += write_ - msg_start_;
    }
    batch.data_ = std::move(buf_);
    return batch;
}

std::vector<std::string> split_mbox(std::string_view data) {
    MboxReader reader([data](std::span<char> buf) mutable -> Result<size_t> {
        const size_t n = std::min(buf.size(), data.size());
        std::memcpy(buf.data(), data.data(), n);
        data.remove_prefix(n);
        return n;
    });
    std::vector<std::string> messages;
    for (;;) {
        auto batch = reader.next_batch(SIZE_MAX, std::max<size_t>(data.size(), 1));
        if (!batch || batch->empty()) break;
        for (size_t i = 0; i < batch->size(); ++i) messages.emplace_back((*batch)[i]);
    }
    return messages;
}

void append_mbox_message(std::string &out, std::string_view raw) {
    out.append(kMboxSeparator);
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t end = raw.find('\n', pos);
        end = end == std::string_view::npos ? raw.size() : end + 1;
        const std::string_view line = raw.substr(pos, end - pos);
        if (is_quoted_from(line, 0)) out.push_back('>');
        out.append(line);
        pos = end;
    }
    if (raw.empty() || raw.back() != '\n') out.push_back('\n');
    out.push_back('\n');
}

}  // namespace corvid
