// The CLIPBOARD selection read on a connection of our own: an unmapped
// window receives the conversions; every wait is bounded and polls the
// connection's descriptor, so a silent owner costs at most 2 seconds a request.
#include "platform/clipboard.h"

#include <fmt/format.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>

#include "base/local_time.h"
#include "base/text.h"
#include "base/number.h"
#include "base/utf8.h"
#include "platform/clipboard_image.h"
#include "platform/png.h"
#include "platform/safe_files.h"
#include "platform/x11_api.h"

namespace fs = std::filesystem;

namespace corvid {
namespace {

using Clock = std::chrono::steady_clock;

// How long one conversion (and each chunk of a large one) may take.
constexpr auto kRequestLimit = std::chrono::seconds(2);
// The most a transfer may bring; a larger one is refused rather than held.
constexpr size_t kMaxTransferBytes = size_t{256} << 20;
// The longest text handed back, in characters.
constexpr size_t kMaxTextChars = 1048576;

// The window's own reader of the clipboard it owns.
struct OwnReader {
    // Held only while `text` is replaced or copied, not while it runs.
    std::mutex mutex;
    std::function<std::optional<std::string>()> text;
};

// A function-local static is built on first use, so the reader can be registered without depending
// on the initialisation order of globals.
OwnReader &own_reader() {
    static OwnReader r;
    return r;
}

// What one conversion brought.
struct Transfer {
    Atom type = None;
    int format = 8;
    std::string bytes;               // format 8 (and 16) data
    // Xlib hands format 32 data over as an array of unsigned long, which is 8 bytes an item on
    // 64-bit Linux, so it can't share the byte string.
    std::vector<unsigned long> items;  // format 32 data, one per item
};

enum class Owner { none, this_process, other };

// One reader window on a connection of its own.
class SelectionReader {
public:
    // Keeps a reference and a pointer into `x`, which must therefore outlive the reader; callers
    // declare the XDisplay first so that it is destroyed last.
    explicit SelectionReader(const XDisplay &x) : api_(x.api()), dpy_(x.get()) {
        clipboard_ = atom("CLIPBOARD");
        property_ = atom("CORVID_CLIP");
        incr_ = atom("INCR");
        // X requires depth 0 and border 0 for an InputOnly window, and a width and height of at
        // least 1.
        window_ = api_.CreateWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0,
                                    nullptr);
        // Without this mask no PropertyNotify arrives and a transfer in chunks would time out.
        // SelectionNotify needs no mask, being sent straight to the requestor.
        api_.SelectInput(dpy_, window_, PropertyChangeMask);
    }
    ~SelectionReader() {
        api_.DestroyWindow(dpy_, window_);
        api_.Flush(dpy_);
    }
    SelectionReader(const SelectionReader &) = delete;
    SelectionReader &operator=(const SelectionReader &) = delete;

    Atom atom(const char *name) const { return api_.InternAtom(dpy_, name, False); }

    Owner owner() const {
        const Window w = api_.GetSelectionOwner(dpy_, clipboard_);
        if (w == None) return Owner::none;
        // Both the program's window connection and this private one are checked, since a window on
        // either belongs to this process.
        if (made_by(window_display(), w) || made_by(dpy_, w)) return Owner::this_process;
        return Owner::other;
    }

    // The targets the owner offers; none when it did not say.
    std::optional<std::vector<Atom>> targets() {
        auto t = convert(atom("TARGETS"));
        // The reply is a list of atoms, which X carries as format 32; another format can't be read
        // as targets.
        if (!t || t->format != 32) return std::nullopt;
        return std::vector<Atom>(t->items.begin(), t->items.end());
    }

    // The data for `target`; none when refused, unanswered or too large.
    std::optional<Transfer> convert(Atom target) {
        // Clears what an earlier request may have left, so that old data is not taken for this
        // answer.
        api_.DeleteProperty(dpy_, window_, property_);
        api_.ConvertSelection(dpy_, clipboard_, target, property_, window_, CurrentTime);
        // Requests sit in Xlib's buffer until flushed; wait_for may go straight to poll, and the
        // owner would then never see this one.
        api_.Flush(dpy_);
        bool refused = false;
        // The owner writes the property before it sends SelectionNotify, so the data is ready to
        // read once this matches. A property of None in the event is the owner's refusal.
        const bool answered = wait_for([&](const XEvent &e) {
            if (e.type != SelectionNotify || e.xselection.requestor != window_ ||
                e.xselection.selection != clipboard_)
                return false;
            refused = e.xselection.property == None;
            return true;
        });
        if (!answered || refused) return std::nullopt;
        auto first = take_property();
        // Data that fits in one property is complete here. The type INCR only announces a transfer
        // in pieces, and its content is a size hint rather than data.
        if (!first || first->type != incr_) return first;
        // A large transfer: every chunk is put in the property after we
        // delete the previous one (take_property did); an empty one ends it.
        Transfer whole;
        whole.type = None;
        for (;;) {
            // The state test matters because our own deletions raise PropertyNotify as well. Each
            // chunk gets a fresh time limit, so a long transfer can go on as long as the owner
            // keeps sending.
            const bool chunk = wait_for([&](const XEvent &e) {
                return e.type == PropertyNotify && e.xproperty.window == window_ &&
                       e.xproperty.atom == property_ && e.xproperty.state == PropertyNewValue;
            });
            if (!chunk) return std::nullopt;
            auto part = take_property();
            if (!part) return std::nullopt;
            if (part->type == incr_) continue;  // the announcement itself, seen late
            if (part->bytes.empty() && part->items.empty()) return whole;
            // Checked before appending, so the collected bytes never pass the limit even when each
            // chunk alone is small.
            if (whole.bytes.size() + part->bytes.size() > kMaxTransferBytes) return std::nullopt;
            whole.type = part->type;
            whole.format = part->format;
            whole.bytes += part->bytes;
            whole.items.insert(whole.items.end(), part->items.begin(), part->items.end());
        }
    }

private:
    // Reads and deletes the property; none when it is missing or too large.
    std::optional<Transfer> take_property() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        // The length argument counts 4-byte units whatever the format, so 256 MiB is asked for as
        // 67108864.
        const long longs = static_cast<long>(kMaxTransferBytes / 4);
        // With True the server deletes the property once it has been read to the end; in a chunked
        // transfer that deletion asks the owner for the next piece.
        if (api_.GetWindowProperty(dpy_, window_, property_, 0, longs, True, AnyPropertyType, &type, &format,
                                   &count, &after, &data) != Success)
            return std::nullopt;
        Transfer t;
        t.type = type;
        t.format = format;
        if (data && format == 32) {
            const auto *items = reinterpret_cast<const unsigned long *>(data);
            t.items.assign(items, items + count);
        } else if (data && (format == 8 || format == 16)) {
            // The count is in items, so 10 items of format 16 are 20 bytes.
            t.bytes.assign(reinterpret_cast<const char *>(data), count * static_cast<unsigned long>(format / 8));
        }
        if (data) api_.Free(data);
        // A type of None means there was no such property; `after` above zero means that data
        // remained beyond the limit. The test comes after Free, so the buffer is released on this
        // path too.
        if (type == None || after > 0) return std::nullopt;
        return t;
    }

    // Takes events until one satisfies `match`, for at most kRequestLimit.
    template <class Match>
    bool wait_for(Match match) {
        // One deadline for the whole wait, so a stream of unrelated events can't prolong it.
        // Events that don't match are dropped.
        const auto until = Clock::now() + kRequestLimit;
        for (;;) {
            // Queued events are drained before polling, because Xlib may already have read them
            // from the socket and poll would then not report them.
            while (api_.Pending(dpy_) > 0) {
                XEvent e;
                api_.NextEvent(dpy_, &e);
                if (match(e)) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0) return false;
            // The remaining time was cut to whole milliseconds, so one is added: with 1500.7 ms
            // left, poll waits 1501 and does not wake just short of the deadline.
            pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
            (void)::poll(&p, 1, static_cast<int>(left.count()) + 1);
            if (p.revents & (POLLERR | POLLHUP)) return false;
        }
    }

    const X11Api &api_;
    Display *dpy_;
    Atom clipboard_ = None, property_ = None, incr_ = None;
    Window window_ = None;
};

bool offers(const std::vector<Atom> &targets, Atom target) {
    return std::find(targets.begin(), targets.end(), target) != targets.end();
}

// The picture saved as a new private file; none when it could not be.
std::optional<fs::path> save_picture(std::string_view png) {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // The seconds since the epoch remain as the name's stamp when the local time can't be worked
    // out.
    std::string stamp = std::to_string(now);
    if (auto t = to_local(now))
        stamp = fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", t->date.year, t->date.month, t->date.day, t->hour,
                            t->minute, t->second);
    const fs::path folder = pasted_pictures_folder();
    auto written = write_private_new_file(folder.parent_path(), folder.filename().string(),
                                          fmt::format("{}-{}.png", tr("картинка", "image"), stamp), png);
    if (!written) return std::nullopt;
    return *written;
}

// The PNG of a BMP file's bytes: the 14-byte file header dropped, the rest
// read as a DIB block.
std::optional<std::string> png_of_bmp(std::string_view bmp) {
    // More than 14 bytes are required, so the block passed on is never empty and the subtraction
    // below can't wrap.
    if (bmp.size() <= 14 || bmp.substr(0, 2) != "BM") return std::nullopt;
    const auto *block = reinterpret_cast<const uint8_t *>(bmp.data()) + 14;
    auto picture = read_dib(std::span(block, bmp.size() - 14));
    if (!picture) return std::nullopt;
    auto png = png_bytes(picture->rgba, picture->width, picture->height);
    if (!png) return std::nullopt;
    return std::move(*png);
}

// The text as the caller gets it: cut at the first NUL, valid UTF-8, bounded.
std::string clean_text(std::string_view text) {
    // Without a NUL, find gives npos and substr keeps the whole text. Repair comes before the cut
    // because utf8_prefix counts characters, and the bytes from another program may be invalid.
    text = text.substr(0, text.find('\0'));
    const std::string valid = sanitize_utf8(text);
    return std::string(utf8_prefix(valid, kMaxTextChars));
}

}  // namespace

void set_window_clipboard_reader(std::function<std::optional<std::string>()> own_text) {
    auto &own = own_reader();
    std::lock_guard lock(own.mutex);
    own.text = std::move(own_text);
}

fs::path pasted_pictures_folder() { return browser_files_root() / "clip"; }

std::vector<fs::path> file_uri_paths(std::string_view uri_list) {
    std::vector<fs::path> paths;
    while (!uri_list.empty()) {
        const size_t end = uri_list.find('\n');
        // Trimming also removes the CR, as lines in a text/uri-list end in CR LF.
        std::string_view line = trim_ascii(uri_list.substr(0, end));
        uri_list = end == std::string_view::npos ? std::string_view{} : uri_list.substr(end + 1);
        if (line.empty() || line.front() == '#' || line.size() < 5 || !iequals_ascii(line.substr(0, 5), "file:"))
            continue;
        std::string_view rest = line.substr(5);
        if (rest.starts_with("//")) {
            rest.remove_prefix(2);
            const size_t slash = rest.find('/');
            if (slash == std::string_view::npos) continue;
            const std::string_view host = rest.substr(0, slash);
            // A path on another host would name an unrelated file here, so the entry is skipped.
            if (!host.empty() && !iequals_ascii(host, "localhost")) continue;
            rest.remove_prefix(slash);
        }
        if (!rest.starts_with('/')) continue;
        std::string path;
        bool bad = false;
        for (size_t i = 0; i < rest.size() && !bad; ++i) {
            if (rest[i] != '%') {
                path += rest[i];
                continue;
            }
            // Both digits must lie inside the text: "%4" at the very end leaves hi at -1, and lo
            // is then not looked up.
            const int hi = i + 2 < rest.size() ? hex_digit(rest[i + 1]) : -1;
            const int lo = hi >= 0 ? hex_digit(rest[i + 2]) : -1;
            // "%00" is refused along with malformed escapes, since a NUL would cut the path short
            // when it reaches the system. One bad escape drops this entry, not the rest of the
            // list.
            if (lo < 0 || (hi == 0 && lo == 0)) {
                bad = true;
                break;
            }
            path += static_cast<char>(hi * 16 + lo);
            // Skips the two digits; the loop's own step moves past the percent sign.
            i += 2;
        }
        if (!bad) paths.emplace_back(path);
    }
    return paths;
}

// Copied files are preferred to a picture, and PNG to BMP, which needs converting. An empty result
// covers every failure as well as a clipboard with nothing usable.
std::vector<fs::path> paste_clipboard_files() {
    XDisplay x;
    if (!x) return {};
    SelectionReader reader(x);
    // What this process itself put on the clipboard is not pasted as files.
    if (reader.owner() != Owner::other) return {};
    const auto targets = reader.targets();
    if (!targets) return {};
    if (const Atom list = reader.atom("text/uri-list"); offers(*targets, list)) {
        auto data = reader.convert(list);
        if (!data) return {};
        auto files = file_uri_paths(data->bytes);
        // A list without usable local paths, such as one holding just web links, falls through to
        // the picture formats.
        if (!files.empty()) return files;
    }
    std::optional<std::string> png;
    if (const Atom type = reader.atom("image/png"); offers(*targets, type)) {
        auto data = reader.convert(type);
        // An owner that offers PNG but fails to deliver ends the paste here, so a silent one does
        // not cost a second wait for BMP. A reply without the PNG signature does go on to BMP.
        if (!data) return {};
        if (data->bytes.starts_with("\x89PNG\r\n\x1a\n")) png = std::move(data->bytes);
    }
    if (!png) {
        if (const Atom type = reader.atom("image/bmp"); offers(*targets, type)) {
            auto data = reader.convert(type);
            if (data) png = png_of_bmp(data->bytes);
        }
    }
    if (!png) return {};
    if (auto path = save_picture(*png)) return {*path};
    return {};
}

std::optional<std::string> read_clipboard_text() {
    XDisplay x;
    if (!x) return std::nullopt;
    SelectionReader reader(x);
    switch (reader.owner()) {
    case Owner::none:
        return std::nullopt;
    // Own text comes from the registered callback instead of a conversion, which this process
    // would have to answer while it waits here.
    case Owner::this_process: {
        std::function<std::optional<std::string>()> own_text;
        {
            auto &own = own_reader();
            std::lock_guard lock(own.mutex);
            // Copied under the lock and called after its release, so a callback that takes long or
            // registers a new reader can't block on this mutex.
            own_text = own.text;
        }
        if (!own_text) return std::nullopt;
        auto text = own_text();
        if (!text) return std::nullopt;
        return clean_text(*text);
    }
    case Owner::other:
        break;
    }
    const auto targets = reader.targets();
    if (!targets) return std::nullopt;
    // In order of preference. The first type offered decides: if its conversion fails the result
    // is none, without trying the next.
    for (const char *name : {"UTF8_STRING", "text/plain;charset=utf-8"}) {
        const Atom type = reader.atom(name);
        if (!offers(*targets, type)) continue;
        auto data = reader.convert(type);
        if (!data) return std::nullopt;
        return clean_text(data->bytes);
    }
    // STRING is Latin-1, where each byte equals its code point, so 0xE9 becomes U+00E9, stored as
    // C3 A9. The cast to unsigned char keeps bytes from 0x80 up from turning negative.
    if (const Atom type = reader.atom("STRING"); offers(*targets, type)) {
        auto data = reader.convert(type);
        if (!data) return std::nullopt;
        std::string text;
        for (const char c : std::string_view(data->bytes).substr(0, data->bytes.find('\0')))
            utf8_append(text, static_cast<unsigned char>(c));
        return clean_text(text);
    }
    return std::nullopt;
}

}  // namespace corvid
