// Xvfb picks its own display number (-displayfd) and writes it to its log.
#include "support/xvfb.h"

#include <chrono>
#include <thread>

namespace corvid::test {

Xvfb::Xvfb(const std::string &geometry) {
    const std::string log = (dir_ / "xvfb.log").string();
    // -noreset: without it the server resets when its last client leaves and
    // refuses a client that connects meanwhile (a test's second connection).
    server_ = ChildProcess({"Xvfb", "-displayfd", "1", "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"}, log);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (display_.empty() && std::chrono::steady_clock::now() < until && server_.running()) {
        // The number stands alone on its line; the server's warnings share the log.
        const std::string text = read_file(log);
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            if (end == std::string::npos) break;
            const std::string line = text.substr(at, end - at);
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) display_ = ":" + line;
            at = end + 1;
        }
        if (display_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

int Xvfb::run(const std::string &command, std::string *output) const {
    return run_command("DISPLAY=" + display_ + " " + command, output);
}

}  // namespace corvid::test
