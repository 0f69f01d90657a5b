// The private session bus and the test watcher, on sd-bus.
#include "support/session_bus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstring>

namespace corvid::test {
namespace {

// Starts a private dbus-daemon and plays the panel's side on it: a watcher thread records the
// names that items register under, and one-shot client calls read or drive an item. SessionBus
// yields the address that everything else here takes. The watcher's connection is used by the
// constructor, then by serve() alone until the destructor has joined the thread; the static calls
// open their own through Client and never touch it. The mutex guards only the list of names, which
// on_register fills on the watcher's thread and items() copies on the caller's.
constexpr const char *kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char *kItemIface = "org.kde.StatusNotifierItem";

// Returns a started connection that the caller owns, or null with the half-made one released.
// Setting the bus client flag makes sd-bus say Hello to the daemon and get a unique name, which a
// message bus requires before it routes anything.
sd_bus *connect(const std::string &address) {
    sd_bus *bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

// Frees the error, reply and connection of one call on every return path. Strings and arrays read
// from the reply point into that message, so a caller must copy them before its Client goes out of
// scope.
struct Client {
    explicit Client(const std::string &address) : bus(connect(address)) {}
    ~Client() {
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        if (bus) sd_bus_flush_close_unref(bus);
    }
    sd_bus *bus;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
};

// Runs inside sd_bus_process on the watcher's thread. A negative return makes sd-bus answer the
// caller with an error.
int on_register(sd_bus_message *m, void *userdata, sd_bus_error *) {
    auto *items = static_cast<std::pair<std::mutex *, std::vector<std::string> *> *>(userdata);
    const char *service = nullptr;
    if (sd_bus_message_read(m, "s", &service) < 0) return -EINVAL;
    std::string name = service;
    // An item may register with an object path instead of a bus name; its sender's unique name is
    // then recorded. For example "/StatusNotifierItem" sent by ":1.7" is stored as ":1.7", which
    // the static calls can use as a destination.
    if (name.empty() || name.front() == '/') name = sd_bus_message_get_sender(m);
    {
        std::lock_guard lock(*items->first);
        items->second->push_back(name);
    }
    sd_bus_emit_signal(sd_bus_message_get_bus(m), "/StatusNotifierWatcher", kWatcher, "StatusNotifierItemRegistered",
                       "s", name.c_str());
    return sd_bus_reply_method_return(m, "");
}

// Answers that a host is present, since an item may hold back its icon without one. The type "b"
// takes an int in sd-bus's variable arguments, not a C++ bool.
int get_true(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *, sd_bus_error *) {
    return sd_bus_message_append(reply, "b", 1);
}

const sd_bus_vtable kWatcherVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", on_register, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", get_true, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

// The daemon prints its address to descriptor 1 and the loop picks it out of the log. It gives up
// after 60 seconds, or at once when the daemon exits, and address_ then stays empty.
SessionBus::SessionBus() {
    const std::string log = (dir_ / "dbus.log").string();
    daemon_ = ChildProcess({"dbus-daemon", "--session", "--nofork", "--print-address=1",
                            "--address=unix:path=" + (dir_ / "bus").string()},
                           log);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (address_.empty() && std::chrono::steady_clock::now() < until && daemon_.running()) {
        const std::string text = read_file(log);
        const size_t start = text.find("unix:");
        // The line end is required so that a half-written address is not taken. When "unix:" is
        // missing, npos passes through to `end` and the loop sleeps and reads again.
        const size_t end = start == std::string::npos ? start : text.find('\n', start);
        if (end != std::string::npos) address_ = text.substr(start, end - start);
        else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TrayWatcher::TrayWatcher(const std::string &address) {
    bus_ = connect(address);
    if (!bus_) return;
    // The vtable keeps a pointer to this pair, so it has to be a member that outlives the
    // connection.
    userdata_ = {&mutex_, &items_};
    // The object is added before the name is requested, so a client that sees the name finds the
    // object behind it. If either step fails the connection is dropped, no thread starts and
    // running() is false.
    if (sd_bus_add_object_vtable(bus_, nullptr, "/StatusNotifierWatcher", kWatcher, kWatcherVtable, &userdata_) < 0 ||
        sd_bus_request_name(bus_, kWatcher, 0) < 0) {
        sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
        return;
    }
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { serve(); });
}

// The write makes the eventfd readable and so ends serve(). The join comes before the descriptor
// and the bus are released because the thread polls both.
TrayWatcher::~TrayWatcher() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        (void)::write(stop_fd_, &one, sizeof one);
        thread_.join();
    }
    if (stop_fd_ >= 0) ::close(stop_fd_);
    // The watcher's name leaves the bus with its connection.
    if (bus_) sd_bus_flush_close_unref(bus_);
}

void TrayWatcher::serve() {
    for (;;) {
        // Process until nothing is left before polling: messages that sd-bus has already read into
        // its queue no longer make the socket readable.
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}, {stop_fd_, POLLIN, 0}};
        ::poll(fds, 2, 100);
        if (fds[1].revents & POLLIN) return;
    }
}

std::vector<std::string> TrayWatcher::items() {
    std::lock_guard lock(mutex_);
    return items_;
}

// The property is a struct of icon name, pixmap array, title and text. Reading is sequential, so
// the array must be skipped to reach the title.
std::string TrayWatcher::tooltip_title(const std::string &address, const std::string &service) {
    Client c(address);
    if (!c.bus || sd_bus_get_property(c.bus, service.c_str(), "/StatusNotifierItem", kItemIface, "ToolTip", &c.error,
                                      &c.reply, "(sa(iiay)ss)") < 0)
        return {};
    const char *icon = nullptr, *title = nullptr, *text = nullptr;
    if (sd_bus_message_enter_container(c.reply, 'r', "sa(iiay)ss") < 0 ||
        sd_bus_message_read(c.reply, "s", &icon) < 0 || sd_bus_message_skip(c.reply, "a(iiay)") < 0 ||
        sd_bus_message_read(c.reply, "ss", &title, &text) < 0)
        return {};
    return title;
}

TrayPixmap TrayWatcher::icon(const std::string &address, const std::string &service) {
    Client c(address);
    TrayPixmap p;
    if (!c.bus || sd_bus_get_property(c.bus, service.c_str(), "/StatusNotifierItem", kItemIface, "IconPixmap",
                                      &c.error, &c.reply, "a(iiay)") < 0)
        return p;
    const void *data = nullptr;
    size_t size = 0;
    // Only the first pixmap is read. Entering returns 0 for an empty array, hence `<= 0`, and the
    // result is then an empty picture.
    if (sd_bus_message_enter_container(c.reply, 'a', "(iiay)") <= 0 ||
        sd_bus_message_enter_container(c.reply, 'r', "iiay") <= 0 ||
        sd_bus_message_read(c.reply, "ii", &p.width, &p.height) < 0 ||
        sd_bus_message_read_array(c.reply, 'y', &data, &size) < 0)
        return {};
    const auto *bytes = static_cast<const uint8_t *>(data);
    p.argb.assign(bytes, bytes + size);
    return p;
}

// The arguments after the signature are the id, the event name, a variant given as its type "i"
// and value 0, and a timestamp of 0. True means that the item replied without an error.
bool TrayWatcher::menu_clicked(const std::string &address, const std::string &service, int32_t id) {
    Client c(address);
    return c.bus && sd_bus_call_method(c.bus, service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                                       &c.error, &c.reply, "isvu", id, "clicked", "i", 0, 0u) >= 0;
}

bool TrayWatcher::activate(const std::string &address, const std::string &service) {
    Client c(address);
    return c.bus && sd_bus_call_method(c.bus, service.c_str(), "/StatusNotifierItem", kItemIface, "Activate",
                                       &c.error, &c.reply, "ii", 0, 0) >= 0;
}

std::vector<TrayWatcher::MenuEntry> TrayWatcher::menu(const std::string &address, const std::string &service) {
    Client c(address);
    std::vector<MenuEntry> out;
    // Parent 0 is the root, depth -1 asks for all levels, and the last 0 is the length of an empty
    // list of property names, which asks for all properties.
    if (!c.bus || sd_bus_call_method(c.bus, service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                     &c.error, &c.reply, "iias", 0, -1, 0) < 0)
        return out;
    sd_bus_message *m = c.reply;
    uint32_t revision = 0;
    int32_t root = 0;
    if (sd_bus_message_read(m, "u", &revision) < 0 || sd_bus_message_enter_container(m, 'r', "ia{sv}av") < 0 ||
        sd_bus_message_read(m, "i", &root) < 0 || sd_bus_message_skip(m, "a{sv}") < 0 ||
        sd_bus_message_enter_container(m, 'a', "v") < 0)
        return out;
    // Each child is a variant around a struct of id, properties and children. Entering returns 0
    // at the end of the array, which ends the loop; only the root's direct children become
    // entries.
    while (sd_bus_message_enter_container(m, 'v', "(ia{sv}av)") > 0) {
        MenuEntry e;
        if (sd_bus_message_enter_container(m, 'r', "ia{sv}av") < 0 || sd_bus_message_read(m, "i", &e.id) < 0 ||
            sd_bus_message_enter_container(m, 'a', "{sv}") < 0)
            return {};
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char *key = nullptr;
            sd_bus_message_read(m, "s", &key);
            if (!std::strcmp(key, "label")) {
                const char *label = nullptr;
                sd_bus_message_read(m, "v", "s", &label);
                e.label = label;
            } else if (!std::strcmp(key, "toggle-state")) {
                sd_bus_message_read(m, "v", "i", &e.toggle);
            } else {
                sd_bus_message_skip(m, "v");
            }
            // A container can be left only when it has been read to its end, which is why unknown
            // values and nested children are skipped and not just ignored.
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);  // a{sv}
        sd_bus_message_skip(m, "av");
        sd_bus_message_exit_container(m);  // the item
        sd_bus_message_exit_container(m);  // its variant
        out.push_back(e);
    }
    return out;
}

}  // namespace corvid::test
