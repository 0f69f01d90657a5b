// A stand-in file manager on the session bus of $DBUS_SESSION_BUS_ADDRESS
// for scripts that run the real window: it owns org.freedesktop.FileManager1,
// prints "ready" once it does, then "show URI" for each item of each
// ShowItems call, and ends when its standard input closes.
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

int on_show_items(sd_bus_message *m, void *, sd_bus_error *) {
    if (sd_bus_message_enter_container(m, 'a', "s") < 0) return -EINVAL;
    const char *uri = nullptr;
    while (sd_bus_message_read(m, "s", &uri) > 0) std::printf("show %s\n", uri);
    (void)sd_bus_message_exit_container(m);
    std::fflush(stdout);
    return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable kFileManager[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("ShowItems", "ass", "", on_show_items, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main() {
    sd_bus *bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        std::fprintf(stderr, "file_manager_stub: no session bus\n");
        return 2;
    }
    if (sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                 kFileManager, nullptr) < 0 ||
        sd_bus_request_name(bus, "org.freedesktop.FileManager1", 0) < 0) {
        std::fprintf(stderr, "file_manager_stub: the name is taken\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::thread server([bus] {
        for (;;) {
            if (sd_bus_process(bus, nullptr) > 0) continue;
            (void)sd_bus_wait(bus, 200000);
        }
    });
    server.detach();
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    std::_Exit(0);
}
