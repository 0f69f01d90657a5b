// An XDND drop target on $DISPLAY for scripts that run the real window:
// "xdnd_target accept|refuse X Y WIDTH HEIGHT" puts an XDND-aware window at
// that place, prints "ready" once it is on the screen, then prints each
// taken drop's uri-list on one line ("drop " and the list with CR LF as
// spaces), "refused" for each drop it did not take and "leave" for each drag
// that left, and ends when its standard input closes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "support/x_peer.h"

int main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: xdnd_target accept|refuse X Y WIDTH HEIGHT\n");
        return 2;
    }
    const bool accept = std::string(argv[1]) == "accept";
    const corvid::test::XdndTarget::Place place{std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                                                std::atoi(argv[5])};
    corvid::test::XdndTarget target(accept, place);
    if (!target.display()) {
        std::fprintf(stderr, "xdnd_target: no display\n");
        return 1;
    }
    for (int i = 0; i < 1000 && !target.shown(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!target.shown()) {
        std::fprintf(stderr, "xdnd_target: the window was never shown\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::thread reporter([&target, accept] {
        int reported = 0, left = 0;
        std::string last;
        for (;;) {
            // A taken drop is reported once its list has been fetched.
            if (accept && !target.dropped().empty() && target.dropped() != last) {
                last = target.dropped();
                std::string list = last;
                for (char &c : list)
                    if (c == '\r' || c == '\n') c = ' ';
                std::printf("drop %s\n", list.c_str());
                std::fflush(stdout);
            }
            if (!accept && target.drops() > reported) {
                ++reported;
                std::printf("refused\n");
                std::fflush(stdout);
            }
            if (target.leaves() > left) {
                left = target.leaves();
                std::printf("leave\n");
                std::fflush(stdout);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    reporter.detach();
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    std::_Exit(0);
}
