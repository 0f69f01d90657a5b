// The tray icon on sd-bus. sd-bus connections belong to one thread, so the
// tray's thread alone touches its connection: it answers the host's calls
// (properties, the menu's layout and events, Activate) and sends the change
// signals when the window's thread hands new state over (a mutex for the
// state, an eventfd to wake the thread).
#include "platform/tray.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "platform/app_icon.h"
#include "platform/desktop_signals.h"
#include "platform/shared_library.h"

namespace corvid {
namespace {

// Serves the tray icon and its menu from one Tray object. create_tray_icon fills it, starts the
// thread and waits on a promise until start_on_bus has tried to register. From then on sd-bus
// calls the getters and handlers from run_tray's loop, each reaching the Tray through its userdata
// pointer. update_tray_icon stores new values under the mutex and writes the eventfd, after which
// the loop announces them and later getters read them. Menu clicks travel the other way, as
// atomics read outside the tray. remove_tray_icon must join the thread before it frees anything
// the loop uses.
constexpr const char *kItemPath = "/StatusNotifierItem";
constexpr const char *kMenuPath = "/MenuBar";
constexpr const char *kItemIface = "org.kde.StatusNotifierItem";
constexpr const char *kMenuIface = "com.canonical.dbusmenu";
constexpr const char *kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char *kTitle = "Corvid Mail Rivorovorori";
// One second, in microseconds. create_tray_icon's caller is blocked while the first registration
// runs, so this also bounds how long a silent watcher can hold it up.
constexpr uint64_t kRegisterLimitUsec = 1'000'000;

// The menu's entries by their ids; 0 is the root.
enum MenuId : int32_t { kShow = 1, kNewEmail, kCheckMail, kSeparator1, kDoNotDisturb, kSeparator2, kExit };

// The sd-bus functions used here, as pointers whose types come from the library's own header, so a
// call with wrong arguments still fails to compile. sd_bus_api hands the table out only when every
// name was found, so callers need no null checks on single members.
struct SdBus {
    decltype(&::sd_bus_open_user) open_user;
    decltype(&::sd_bus_flush_close_unref) flush_close_unref;
    decltype(&::sd_bus_request_name) request_name;
    decltype(&::sd_bus_add_object_vtable) add_object_vtable;
    decltype(&::sd_bus_get_fd) get_fd;
    decltype(&::sd_bus_get_events) get_events;
    decltype(&::sd_bus_get_timeout) get_timeout;
    decltype(&::sd_bus_process) process;
    decltype(&::sd_bus_message_new_method_call) new_method_call;
    decltype(&::sd_bus_message_append) append;
    decltype(&::sd_bus_message_append_basic) append_basic;
    decltype(&::sd_bus_message_append_array) append_array;
    decltype(&::sd_bus_message_open_container) open_container;
    decltype(&::sd_bus_message_close_container) close_container;
    decltype(&::sd_bus_message_enter_container) enter_container;
    decltype(&::sd_bus_message_exit_container) exit_container;
    decltype(&::sd_bus_message_read) read;
    decltype(&::sd_bus_message_skip) skip;
    decltype(&::sd_bus_message_at_end) at_end;
    decltype(&::sd_bus_message_new_method_return) new_method_return;
    decltype(&::sd_bus_message_unref) message_unref;
    decltype(&::sd_bus_send) send;
    decltype(&::sd_bus_call) call;
    decltype(&::sd_bus_reply_method_return) reply_method_return;
    decltype(&::sd_bus_emit_signal) emit_signal;
    decltype(&::sd_bus_match_signal) match_signal;
    decltype(&::sd_bus_error_free) error_free;
    const unsigned *vtable_format = nullptr;
};

// Resolved once, on the first call; a failure is remembered too, so later calls return null
// without trying again. One missing symbol rejects the whole table.
const SdBus *sd_bus_api() {
    static const std::optional<SdBus> api = []() -> std::optional<SdBus> {
        auto lib = SharedLibrary::load("libsystemd.so.0");
        if (!lib.ok()) return std::nullopt;
        SdBus b{};
        void *format = nullptr;
        const bool ok =
            lib->bind(b.open_user, "sd_bus_open_user").ok() &&
            lib->bind(b.flush_close_unref, "sd_bus_flush_close_unref").ok() &&
            lib->bind(b.request_name, "sd_bus_request_name").ok() &&
            lib->bind(b.add_object_vtable, "sd_bus_add_object_vtable").ok() &&
            lib->bind(b.get_fd, "sd_bus_get_fd").ok() && lib->bind(b.get_events, "sd_bus_get_events").ok() &&
            lib->bind(b.get_timeout, "sd_bus_get_timeout").ok() && lib->bind(b.process, "sd_bus_process").ok() &&
            lib->bind(b.new_method_call, "sd_bus_message_new_method_call").ok() &&
            lib->bind(b.append, "sd_bus_message_append").ok() &&
            lib->bind(b.append_basic, "sd_bus_message_append_basic").ok() &&
            lib->bind(b.append_array, "sd_bus_message_append_array").ok() &&
            lib->bind(b.open_container, "sd_bus_message_open_container").ok() &&
            lib->bind(b.close_container, "sd_bus_message_close_container").ok() &&
            lib->bind(b.enter_container, "sd_bus_message_enter_container").ok() &&
            lib->bind(b.exit_container, "sd_bus_message_exit_container").ok() &&
            lib->bind(b.read, "sd_bus_message_read").ok() && lib->bind(b.skip, "sd_bus_message_skip").ok() &&
            lib->bind(b.at_end, "sd_bus_message_at_end").ok() &&
            lib->bind(b.new_method_return, "sd_bus_message_new_method_return").ok() &&
            lib->bind(b.message_unref, "sd_bus_message_unref").ok() && lib->bind(b.send, "sd_bus_send").ok() &&
            lib->bind(b.call, "sd_bus_call").ok() &&
            lib->bind(b.reply_method_return, "sd_bus_reply_method_return").ok() &&
            lib->bind(b.emit_signal, "sd_bus_emit_signal").ok() &&
            lib->bind(b.match_signal, "sd_bus_match_signal").ok() &&
            lib->bind(b.error_free, "sd_bus_error_free").ok() && lib->bind(format, "sd_bus_object_vtable_format").ok();
        if (!ok) return std::nullopt;
        // This symbol is a variable and not a function, so it is bound as a plain address and cast
        // here.
        b.vtable_format = static_cast<const unsigned *>(format);
        return b;
    }();
    return api ? &*api : nullptr;
}

// The header entry of a vtable. The library's macro names the library's own
// format variable, which only a linked program can; here its address comes
// from the loaded library.
sd_bus_vtable vtable_start(const SdBus &b) {
    sd_bus_vtable v{};
    v.type = _SD_BUS_VTABLE_START;
    v.flags = 0;
    // The library steps through the table by this size, so it has to be the size this program was
    // compiled with.
    v.x.start.element_size = sizeof(sd_bus_vtable);
    v.x.start.features = _SD_BUS_VTABLE_PARAM_NAMES;
    v.x.start.vtable_format_reference = b.vtable_format;
    return v;
}

// Must keep its address while the bus is open: sd-bus holds a raw pointer to it as the userdata of
// both objects and of the signal match. It therefore lives behind a unique_ptr, which can be moved
// without moving the Tray.
struct Tray {
    const SdBus &b;
    // Null when the connection could not be opened. The tray's thread owns it until that thread is
    // joined; after that remove_tray_icon closes it.
    sd_bus *bus = nullptr;
    int wake_fd = -1;
    std::thread thread;
    // Indexed directly by menu id, so the size must stay above kExit (7). The slots for the root
    // and the separators stay empty. Filled before the thread starts, which is why reading them
    // takes no lock.
    std::string labels[8];  // by MenuId; fixed when the icon is made
    std::string service;
    // sd-bus keeps pointers into these arrays instead of copying them, so they must not be resized
    // or freed after add_object_vtable.
    std::vector<sd_bus_vtable> item_vtable, menu_vtable;

    std::mutex mutex;  // guards the state below
    int64_t unread = 0;
    bool dnd = false;
    // Grows with each update and is sent both in the layout and in LayoutUpdated, which lets the
    // host see that its copy of the menu is old.
    uint32_t revision = 1;
    // Set by update_tray_icon and cleared by emit_changes; several updates before the thread wakes
    // become one set of signals.
    bool changed = false;
    bool stop = false;

    // Written by the tray's thread and read by the window's thread, so it is atomic and stays
    // outside the mutex.
    std::atomic<bool> registered{false};

    explicit Tray(const SdBus &api) : b(api) {}
};

// The one tray of the process; made, changed and removed by the window's thread.
std::unique_ptr<Tray> g_tray;
// Kept outside Tray so that the value survives when the icon is removed and made again.
std::atomic<bool> g_window_hidden{false};

Tray &tray_of(void *userdata) { return *static_cast<Tray *>(userdata); }

// [getters of the item]

int get_text(sd_bus *, const char *, const char *, const char *property, sd_bus_message *reply, void *userdata,
             sd_bus_error *) {
    const Tray &t = tray_of(userdata);
    // One getter serves four properties and tells them apart by name; a name not listed here would
    // be answered with an empty string.
    const char *value = "";
    if (!std::strcmp(property, "Category")) value = "Communications";
    if (!std::strcmp(property, "Id")) value = "corvidmail";
    if (!std::strcmp(property, "Title")) value = kTitle;
    if (!std::strcmp(property, "Status")) value = "Active";
    return t.b.append_basic(reply, 's', value);
}

// Writes an array holding a single picture: width, height and the pixel bytes. At 32 by 32 with 4
// bytes a pixel that is 4096 bytes, so the two numbers must match the size tray_icon_argb draws. A
// negative result goes back to sd-bus, which answers the caller with an error.
int append_pixmaps(const SdBus &b, sd_bus_message *m, bool badge) {
    const std::vector<uint8_t> argb = tray_icon_argb(badge);
    int r = b.open_container(m, 'a', "(iiay)");
    if (r < 0) return r;
    if ((r = b.open_container(m, 'r', "iiay")) < 0) return r;
    if ((r = b.append(m, "ii", 32, 32)) < 0) return r;
    if ((r = b.append_array(m, 'y', argb.data(), argb.size())) < 0) return r;
    if ((r = b.close_container(m)) < 0) return r;
    return b.close_container(m);
}

int get_icon(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *userdata,
             sd_bus_error *) {
    Tray &t = tray_of(userdata);
    bool badge = false;
    {
        // The lock covers only the copy; drawing and writing the message happen without it, so the
        // window's thread is not held up.
        std::lock_guard lock(t.mutex);
        badge = t.unread > 0;
    }
    return append_pixmaps(t.b, reply, badge);
}

int get_tooltip(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *userdata,
                sd_bus_error *) {
    Tray &t = tray_of(userdata);
    int64_t unread = 0;
    {
        std::lock_guard lock(t.mutex);
        unread = t.unread;
    }
    const std::string text = tray_tooltip(unread);
    // The fields are icon name, icon pictures, title and body text. The count goes into the title,
    // and the other three are sent empty.
    int r = t.b.open_container(reply, 'r', "sa(iiay)ss");
    if (r < 0) return r;
    if ((r = t.b.append(reply, "s", "")) < 0) return r;
    // An empty array still has to be opened and closed, or the message would not match its
    // signature.
    if ((r = t.b.open_container(reply, 'a', "(iiay)")) < 0) return r;
    if ((r = t.b.close_container(reply)) < 0) return r;
    if ((r = t.b.append(reply, "ss", text.c_str(), "")) < 0) return r;
    return t.b.close_container(reply);
}

int get_false(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *userdata,
              sd_bus_error *) {
    return tray_of(userdata).b.append(reply, "b", 0);
}

int get_menu_path(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *userdata,
                  sd_bus_error *) {
    return tray_of(userdata).b.append(reply, "o", kMenuPath);
}

// A left click on the icon: the window comes forward.
int on_activate(sd_bus_message *m, void *userdata, sd_bus_error *) {
    request_bring_forward();
    return tray_of(userdata).b.reply_method_return(m, "");
}

// Answers with an empty reply, so the host's call succeeds and does not end in an unknown-method
// error.
int on_ignored_call(sd_bus_message *m, void *userdata, sd_bus_error *) {
    return tray_of(userdata).b.reply_method_return(m, "");
}

// [the menu]

// A chosen menu entry: the request for the next frame, the window woken.
void on_tray_menu_event(int32_t id) {
    switch (id) {
        case kShow: request_bring_forward(); break;
        case kNewEmail:
            // The action is stored before the window is asked for a frame, so the frame that
            // results can already see it.
            TRAY_ACTION.store(1, std::memory_order_release);
            request_bring_forward();
            break;
        case kCheckMail: TRAY_ACTION.store(2, std::memory_order_release); break;
        case kDoNotDisturb:
            // Flips only the shared flag. The check mark is drawn from Tray::dnd, so it changes
            // once the window's thread passes the new value to update_tray_icon.
            DO_NOT_DISTURB.store(!DO_NOT_DISTURB.load());
            TRAY_ACTION.store(3, std::memory_order_release);
            break;
        case kExit:
            TRAY_ACTION.store(4, std::memory_order_release);
            request_bring_forward();
            break;
        // The root, the separators and ids outside the menu end here without waking the window.
        default: return;
    }
    wake_window_loop();
}

// Writes one key and its value, the value wrapped in a variant whose signature is the single type
// letter. For 's' the value is the string pointer itself; for 'i' it points to the integer, as
// sd_bus_message_append_basic expects.
int append_entry(sd_bus_message *m, const SdBus &b, const char *key, char type, const void *value) {
    const char sig[2] = {type, 0};
    int r = b.open_container(m, 'e', "sv");
    if (r < 0) return r;
    if ((r = b.append_basic(m, 's', key)) < 0) return r;
    if ((r = b.open_container(m, 'v', sig)) < 0) return r;
    if ((r = b.append_basic(m, type, value)) < 0) return r;
    if ((r = b.close_container(m)) < 0) return r;
    return b.close_container(m);
}

// Writes the properties of one entry; GetLayout and GetGroupProperties share it, so both describe
// an entry alike. The id must be between 0 and kExit, since it indexes the labels unchecked; both
// callers make sure of that.
int append_props(sd_bus_message *m, Tray &t, int32_t id, bool dnd) {
    int r = t.b.open_container(m, 'a', "{sv}");
    if (r < 0) return r;
    if (id == 0) {
        r = append_entry(m, t.b, "children-display", 's', "submenu");
    } else if (id == kSeparator1 || id == kSeparator2) {
        r = append_entry(m, t.b, "type", 's', "separator");
    } else {
        r = append_entry(m, t.b, "label", 's', t.labels[id].c_str());
        if (r >= 0 && id == kDoNotDisturb) {
            const int32_t state = dnd ? 1 : 0;
            r = append_entry(m, t.b, "toggle-type", 's', "checkmark");
            if (r >= 0) r = append_entry(m, t.b, "toggle-state", 'i', &state);
        }
    }
    if (r < 0) return r;
    return t.b.close_container(m);
}

// Writes an entry as id, properties and children. Only the root has children, so the recursion
// goes one level down: id 0 writes entries 1 to 7, and each of those writes an empty child array.
int append_layout(sd_bus_message *m, Tray &t, int32_t id, bool dnd) {
    int r = t.b.open_container(m, 'r', "ia{sv}av");
    if (r < 0) return r;
    if ((r = t.b.append_basic(m, 'i', &id)) < 0) return r;
    if ((r = append_props(m, t, id, dnd)) < 0) return r;
    if ((r = t.b.open_container(m, 'a', "v")) < 0) return r;
    if (id == 0) {
        // Relies on the ids being consecutive: an entry added to the enum between kShow and kExit
        // appears in the menu in that position, and then needs a label and a larger labels array.
        for (int32_t child = kShow; child <= kExit; ++child) {
            // Children travel as variants, so each needs this wrapper around its own structure.
            if ((r = t.b.open_container(m, 'v', "(ia{sv}av)")) < 0) return r;
            if ((r = append_layout(m, t, child, dnd)) < 0) return r;
            if ((r = t.b.close_container(m)) < 0) return r;
        }
    }
    if ((r = t.b.close_container(m)) < 0) return r;
    return t.b.close_container(m);
}

// Builds a reply, lets fill write the body, and sends it only if fill succeeded. A half-written
// reply is dropped, and the negative result makes sd-bus send an error instead. The reply is
// released on both paths.
int reply_with(Tray &t, sd_bus_message *call, const std::function<int(sd_bus_message *)> &fill) {
    sd_bus_message *reply = nullptr;
    int r = t.b.new_method_return(call, &reply);
    if (r < 0) return r;
    r = fill(reply);
    // With no bus given, sd-bus uses the connection the message belongs to.
    if (r >= 0) r = t.b.send(nullptr, reply, nullptr);
    t.b.message_unref(reply);
    return r;
}

int on_get_layout(sd_bus_message *m, void *userdata, sd_bus_error *) {
    Tray &t = tray_of(userdata);
    int32_t parent = 0, depth = 0;
    int r = t.b.read(m, "ii", &parent, &depth);
    if (r < 0) return r;
    // An unknown parent gets the whole menu; without this the id would reach the labels array out
    // of range.
    if (parent < 0 || parent > kExit) parent = 0;
    uint32_t revision = 0;
    bool dnd = false;
    {
        // Revision and check mark are copied under one lock, so the reply can't pair a new
        // revision with an old state.
        std::lock_guard lock(t.mutex);
        revision = t.revision;
        dnd = t.dnd;
    }
    return reply_with(t, m, [&](sd_bus_message *reply) {
        const int rr = t.b.append_basic(reply, 'u', &revision);
        return rr < 0 ? rr : append_layout(reply, t, parent, dnd);
    });
}

int on_get_group_properties(sd_bus_message *m, void *userdata, sd_bus_error *) {
    Tray &t = tray_of(userdata);
    std::vector<int32_t> ids;
    int r = t.b.enter_container(m, 'a', "i");
    if (r < 0) return r;
    int32_t id = 0;
    while ((r = t.b.read(m, "i", &id)) > 0) ids.push_back(id);
    if (r < 0) return r;
    t.b.exit_container(m);
    // An empty list asks for every entry, so the ids 0 to 7 are filled in, the root included.
    if (ids.empty())
        for (int32_t i = 0; i <= kExit; ++i) ids.push_back(i);
    bool dnd = false;
    {
        std::lock_guard lock(t.mutex);
        dnd = t.dnd;
    }
    return reply_with(t, m, [&](sd_bus_message *reply) {
        int rr = t.b.open_container(reply, 'a', "(ia{sv})");
        for (int32_t one : ids) {
            // Ids outside the menu are left out of the reply, not treated as errors. If opening
            // the array failed, each pass is skipped and the error reaches the return below.
            if (rr < 0 || one < 0 || one > kExit) continue;
            if ((rr = t.b.open_container(reply, 'r', "ia{sv}")) < 0) break;
            if ((rr = t.b.append_basic(reply, 'i', &one)) < 0) break;
            if ((rr = append_props(reply, t, one, dnd)) < 0) break;
            rr = t.b.close_container(reply);
        }
        return rr < 0 ? rr : t.b.close_container(reply);
    });
}

int on_event(sd_bus_message *m, void *userdata, sd_bus_error *) {
    Tray &t = tray_of(userdata);
    int32_t id = 0;
    const char *kind = nullptr;
    const int r = t.b.read(m, "is", &id, &kind);
    if (r < 0) return r;
    // Other event kinds, such as hovering, are acknowledged without any action.
    if (kind && !std::strcmp(kind, "clicked")) on_tray_menu_event(id);
    return t.b.reply_method_return(m, "");
}

int on_event_group(sd_bus_message *m, void *userdata, sd_bus_error *) {
    Tray &t = tray_of(userdata);
    int r = t.b.enter_container(m, 'a', "(isvu)");
    if (r < 0) return r;
    // Returns above zero for each event and zero at the end of the array, which ends the loop; a
    // negative value is an error, handled after it.
    while ((r = t.b.enter_container(m, 'r', "isvu")) > 0) {
        int32_t id = 0;
        const char *kind = nullptr;
        if ((r = t.b.read(m, "is", &id, &kind)) < 0) return r;
        if (kind && !std::strcmp(kind, "clicked")) on_tray_menu_event(id);
        // The event's data and timestamp are not used, but they must be consumed before the
        // structure can be left.
        if ((r = t.b.skip(m, "vu")) < 0) return r;
        t.b.exit_container(m);
    }
    if (r < 0) return r;
    t.b.exit_container(m);
    // The reply lists ids that were not found; it is sent empty whatever ids came in.
    return reply_with(t, m, [&](sd_bus_message *reply) {
        const int rr = t.b.open_container(reply, 'a', "i");
        return rr < 0 ? rr : t.b.close_container(reply);
    });
}

// False tells the host that the menu needs no refresh before it opens; changes are announced
// through LayoutUpdated.
int on_about_to_show(sd_bus_message *m, void *userdata, sd_bus_error *) {
    return tray_of(userdata).b.reply_method_return(m, "b", 0);
}

// Two empty arrays: no entries need an update and no ids are reported as missing.
int on_about_to_show_group(sd_bus_message *m, void *userdata, sd_bus_error *) {
    Tray &t = tray_of(userdata);
    return reply_with(t, m, [&](sd_bus_message *reply) {
        int r = t.b.open_container(reply, 'a', "i");
        if (r >= 0) r = t.b.close_container(reply);
        if (r >= 0) r = t.b.open_container(reply, 'a', "i");
        return r < 0 ? r : t.b.close_container(reply);
    });
}

int get_menu_version(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *userdata,
                     sd_bus_error *) {
    return tray_of(userdata).b.append(reply, "u", 3u);
}

int get_menu_text(sd_bus *, const char *, const char *, const char *property, sd_bus_message *reply, void *userdata,
                  sd_bus_error *) {
    // Shared by TextDirection and Status; any name but the first gets "normal".
    return tray_of(userdata).b.append(reply, "s", !std::strcmp(property, "TextDirection") ? "ltr" : "normal");
}

int get_empty_strings(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *userdata,
                      sd_bus_error *) {
    const SdBus &b = tray_of(userdata).b;
    const int r = b.open_container(reply, 'a', "s");
    return r < 0 ? r : b.close_container(reply);
}

// [registration]

// Registers with the watcher, waiting at most a second; the reason when it failed.
std::optional<std::string> register_item(Tray &t) {
    // All start empty, so the clean-up below runs the same way wherever a step failed; sd-bus
    // accepts null in its unref calls.
    sd_bus_message *call = nullptr, *reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = t.b.new_method_call(t.bus, &call, kWatcher, "/StatusNotifierWatcher", kWatcher,
                                "RegisterStatusNotifierItem");
    if (r >= 0) r = t.b.append(call, "s", t.service.c_str());
    // Blocks the tray's thread until the watcher answers or the limit passes. It runs at start and
    // again whenever a watcher appears.
    if (r >= 0) r = t.b.call(t.bus, call, kRegisterLimitUsec, &error, &reply);
    std::optional<std::string> why;
    // Prefers the message the bus sent; a local failure may carry only a negative errno, which is
    // turned into text.
    if (r < 0)
        why = error.message ? std::string(error.message) : std::string(std::strerror(-r));
    t.b.message_unref(call);
    t.b.message_unref(reply);
    t.b.error_free(&error);
    t.registered.store(!why.has_value());
    return why;
}

// The watcher came (register with it) or went (a hidden window comes back).
int on_owner_changed(sd_bus_message *m, void *userdata, sd_bus_error *) {
    Tray &t = tray_of(userdata);
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    // The match covers owner changes of every name on the bus, so all but the watcher's are
    // dropped here. Returning 0 leaves the signal to other handlers.
    if (t.b.read(m, "sss", &name, &old_owner, &new_owner) < 0 || !name || std::strcmp(name, kWatcher) != 0) return 0;
    // An empty new owner means that the name was given up or its process ended. A hand-over from
    // one watcher to another arrives with a new owner, and the icon registers again.
    if (new_owner && *new_owner) {
        (void)register_item(t);
    } else {
        t.registered.store(false);
        if (g_window_hidden.load()) request_bring_forward();
    }
    return 0;
}

void build_vtables(Tray &t) {
    // For values that change while the icon lives. The host learns of a change from the signals in
    // emit_changes; the flag only describes the property to those who inspect the object.
    const auto prop = [](const char *name, const char *sig, sd_bus_property_get_t get) {
        return sd_bus_vtable SD_BUS_PROPERTY(name, sig, get, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION);
    };
    const auto constant = [](const char *name, const char *sig, sd_bus_property_get_t get) {
        return sd_bus_vtable SD_BUS_PROPERTY(name, sig, get, 0, SD_BUS_VTABLE_PROPERTY_CONST);
    };
    // The header entry must come first and the end entry last, since sd-bus finds the length of
    // the table by them. The signatures must match what the handlers read and write.
    t.item_vtable = {
        vtable_start(t.b),
        constant("Category", "s", get_text),
        constant("Id", "s", get_text),
        constant("Title", "s", get_text),
        constant("Status", "s", get_text),
        prop("IconPixmap", "a(iiay)", get_icon),
        prop("ToolTip", "(sa(iiay)ss)", get_tooltip),
        constant("ItemIsMenu", "b", get_false),
        constant("Menu", "o", get_menu_path),
        SD_BUS_METHOD("Activate", "ii", "", on_activate, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SecondaryActivate", "ii", "", on_ignored_call, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("ContextMenu", "ii", "", on_ignored_call, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Scroll", "is", "", on_ignored_call, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("NewIcon", "", 0),
        SD_BUS_SIGNAL("NewToolTip", "", 0),
        SD_BUS_SIGNAL("NewTitle", "", 0),
        SD_BUS_SIGNAL("NewStatus", "s", 0),
        SD_BUS_VTABLE_END,
    };
    t.menu_vtable = {
        vtable_start(t.b),
        constant("Version", "u", get_menu_version),
        constant("TextDirection", "s", get_menu_text),
        constant("Status", "s", get_menu_text),
        constant("IconThemePath", "as", get_empty_strings),
        SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", on_get_layout, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", on_get_group_properties, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Event", "isvu", "", on_event, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", on_event_group, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("AboutToShow", "i", "b", on_about_to_show, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", on_about_to_show_group, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
        SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
        SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
        SD_BUS_VTABLE_END,
    };
}

// Connects, publishes the two objects and registers; the reason when the
// icon can't be shown now.
std::optional<std::string> start_on_bus(Tray &t) {
    int r = t.b.open_user(&t.bus);
    if (r < 0) {
        // Keeps the pointer null after a failure; run_tray and remove_tray_icon both test it.
        t.bus = nullptr;
        return std::string("no session bus: ") + std::strerror(-r);
    }
    // Process id and a counter, so process 4321 asks for "org.kde.StatusNotifierItem-4321-1". The
    // same name goes to the watcher in register_item.
    t.service = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    // Without flags the request does not queue behind or replace another owner; it fails if the
    // name is taken.
    if ((r = t.b.request_name(t.bus, t.service.c_str(), 0)) < 0) return std::string("bus name: ") + std::strerror(-r);
    build_vtables(t);
    if ((r = t.b.add_object_vtable(t.bus, nullptr, kItemPath, kItemIface, t.item_vtable.data(), &t)) < 0 ||
        (r = t.b.add_object_vtable(t.bus, nullptr, kMenuPath, kMenuIface, t.menu_vtable.data(), &t)) < 0)
        return std::string("bus objects: ") + std::strerror(-r);
    // A watcher that appears or goes later.
    t.b.match_signal(t.bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "NameOwnerChanged", on_owner_changed, &t);
    // Comes last because the watcher may read the properties as soon as it knows the name, so the
    // objects have to be published already.
    return register_item(t);
}

// Takes the flag and the revision under the lock and sends the signals after releasing it. An
// update that arrives in between sets the flag again and is announced on a later pass.
void emit_changes(Tray &t) {
    uint32_t revision = 0;
    {
        std::lock_guard lock(t.mutex);
        if (!t.changed) return;
        t.changed = false;
        revision = t.revision;
    }
    t.b.emit_signal(t.bus, kItemPath, kItemIface, "NewIcon", "");
    t.b.emit_signal(t.bus, kItemPath, kItemIface, "NewToolTip", "");
    // The trailing 0 names the root, so the host reloads the whole menu; this is how a changed
    // check mark reaches it.
    t.b.emit_signal(t.bus, kMenuPath, kMenuIface, "LayoutUpdated", "ui", revision, 0);
}

void run_tray(Tray &t, std::promise<std::optional<std::string>> started) {
    const std::optional<std::string> why = start_on_bus(t);
    // Lets create_tray_icon return. It is set on success and on failure alike, before the loop, or
    // the window's thread would wait on it forever.
    started.set_value(why);
    // On the bus but not registered: a watcher that appears later still gets the icon.
    if (!t.bus) return;
    for (;;) {
        int r = 0;
        // One call handles at most one step of work, so it is repeated until nothing is left;
        // waiting earlier could leave messages already read into memory unhandled.
        while ((r = t.b.process(t.bus, nullptr)) > 0) {
        }
        if (r < 0) break;  // the connection is gone
        {
            std::lock_guard lock(t.mutex);
            if (t.stop) break;
        }
        emit_changes(t);
        // The events to wait for are asked for anew on each pass, because sd-bus wants POLLOUT
        // only while it has output pending.
        pollfd fds[2] = {{t.b.get_fd(t.bus), static_cast<short>(t.b.get_events(t.bus)), 0}, {t.wake_fd, POLLIN, 0}};
        uint64_t until = UINT64_MAX;
        int wait_ms = -1;
        // The deadline is an absolute time on the monotonic clock in microseconds; UINT64_MAX
        // means none, and then the poll waits without limit.
        if (t.b.get_timeout(t.bus, &until) >= 0 && until != UINT64_MAX) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const uint64_t now_us = static_cast<uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
            // Rounds up to whole milliseconds, so the poll does not end just before the deadline
            // and spin: 1500 µs left gives (1500 + 999) / 1000 = 2 ms. A deadline already passed
            // gives 0, and the cap of 60 seconds keeps the value within an int.
            wait_ms = until <= now_us ? 0 : static_cast<int>(std::min<uint64_t>((until - now_us + 999) / 1000, 60'000));
        }
        ::poll(fds, 2, wait_ms);
        // Reading resets the counter; otherwise the next poll would return at once, again and
        // again.
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            (void)::read(t.wake_fd, &count, sizeof count);
        }
    }
}

// The eventfd keeps its count until it is read, so a wake-up sent just before the thread enters
// poll is not lost. Call it after the state has been changed and the mutex released.
void wake(Tray &t) {
    const uint64_t one = 1;
    (void)::write(t.wake_fd, &one, sizeof one);
}

}  // namespace

// Zero and negative counts give the title alone; 3 adds a dash and "3 unread" in the current
// language.
std::string tray_tooltip(int64_t unread) {
    if (unread < 1) return kTitle;
    return std::string(kTitle) + " — " + std::to_string(unread) + " " + tr("непрочетени", "unread");
}

std::vector<uint8_t> tray_icon_argb(bool badge) {
    std::vector<uint8_t> px = draw_app_icon(32, badge);
    for (size_t i = 0; i < px.size(); i += 4) {
        // All four bytes are copied out first because the pixel is rewritten in place: 10, 20, 30,
        // 255 becomes 255, 10, 20, 30.
        const uint8_t r = px[i], g = px[i + 1], b = px[i + 2], a = px[i + 3];
        px[i] = a, px[i + 1] = r, px[i + 2] = g, px[i + 3] = b;
    }
    return px;
}

std::optional<std::string> create_tray_icon(bool dnd) {
    // The old icon must be off the bus first: the new one asks for the same bus name, as the
    // process id and the counter are unchanged.
    remove_tray_icon();
    DO_NOT_DISTURB.store(dnd);
    const SdBus *api = sd_bus_api();
    if (!api) return std::string("the D-Bus library could not be loaded");
    auto t = std::make_unique<Tray>(*api);
    t->labels[kShow] = tr("Покажи Corvid Mail", "Show Corvid Mail");
    t->labels[kNewEmail] = tr("Ново писмо", "New email");
    t->labels[kCheckMail] = tr("Провери пощата", "Check mail");
    t->labels[kDoNotDisturb] = tr("Не безпокойте", "Do not disturb");
    t->labels[kExit] = tr("Изход от Corvid Mail", "Exit Corvid Mail");
    t->dnd = dnd;
    t->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (t->wake_fd < 0) return std::string("eventfd: ") + std::strerror(errno);
    std::promise<std::optional<std::string>> started;
    auto result = started.get_future();
    Tray &ref = *t;
    // The promise can only be moved, so the lambda has to be mutable to pass it on. The labels,
    // dnd and wake_fd are set before this line because the thread reads them from its start.
    t->thread = std::thread([&ref, p = std::move(started)]() mutable { run_tray(ref, std::move(p)); });
    // Stored even if registration then fails, so the thread can go on waiting for a watcher.
    // Without a session bus the thread ends, and the Tray stays until remove_tray_icon joins it.
    g_tray = std::move(t);
    return result.get();
}

// Does nothing without an icon. It never touches the bus: it changes the state and wakes the
// tray's thread, which sends the signals.
void update_tray_icon(int64_t unread, bool dnd) {
    if (!g_tray) return;
    {
        std::lock_guard lock(g_tray->mutex);
        g_tray->unread = unread;
        g_tray->dnd = dnd;
        ++g_tray->revision;
        g_tray->changed = true;
    }
    wake(*g_tray);
}

// Harmless without an icon. The order matters: ask the thread to stop, wake it from poll, join it,
// and only then close the connection and the eventfd it was using.
void remove_tray_icon() {
    if (!g_tray) return;
    {
        std::lock_guard lock(g_tray->mutex);
        g_tray->stop = true;
    }
    wake(*g_tray);
    if (g_tray->thread.joinable()) g_tray->thread.join();
    // Closing the connection takes the icon's name off the bus; the watcher drops it.
    if (g_tray->bus) g_tray->b.flush_close_unref(g_tray->bus);
    ::close(g_tray->wake_fd);
    // Frees the vtables and the Tray last, after the connection that pointed to them is closed.
    g_tray.reset();
}

// Reads g_tray without a lock, so it belongs to the same thread that creates and removes the icon.
bool tray_registered() { return g_tray && g_tray->registered.load(); }

void set_tray_window_hidden(bool hidden) { g_window_hidden.store(hidden); }

}  // namespace corvid
