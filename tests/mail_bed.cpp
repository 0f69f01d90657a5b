// A private Dovecot and Postfix on loopback for the scripts that drive the
// real window against real servers. Starts both, adds one mail user, delivers
// a message to its INBOX through Postfix when one is given, prints what a
// script needs as one JSON line on standard output, and stops the servers
// (removing their folder) when standard input closes or a signal comes.
//
//   mail_bed LOGIN PASSWORD [MESSAGE_FILE]
//
// The line: {"login", "address", "password", "imap_port", "imaps_port",
// "submission_port", "submissions_port", "smtp_port", "ca_file", "cert_file",
// "doveadm_config", "root"}. Failures go to standard error with exit status 1.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/mail_servers.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

void on_signal(int) {}

// Waits, without a handler that restarts it, until standard input ends or a
// signal interrupts the read.
void wait_for_end_of_input() {
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the read returns on a signal
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    char buf[256];
    while (::read(0, buf, sizeof buf) > 0) {
    }
}

}  // namespace

int main(int argc, char **argv) {
    using namespace corvid::test;
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: mail_bed LOGIN PASSWORD [MESSAGE_FILE]\n");
        return 2;
    }
    const std::string login = argv[1], password = argv[2];
    if (login.empty() || login.find_first_of(":@\r\n") != std::string::npos ||
        password.find_first_of("\r\n") != std::string::npos) {
        std::fprintf(stderr, "mail_bed: a login without ':', '@' or line breaks and a one-line password\n");
        return 2;
    }
    MailServers servers;
    if (!servers.ok()) {
        std::fprintf(stderr, "mail_bed: %s\n", servers.error().c_str());
        return 1;
    }
    servers.add_user(login, password);
    const std::string address = login + "@" + kTestDomain;
    if (argc == 4) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(argv[3], ec)) {
            std::fprintf(stderr, "mail_bed: no message file %s\n", argv[3]);
            return 1;
        }
        const std::string raw = read_file(argv[3]);
        const size_t before = servers.uids(login, "INBOX").size();
        if (!servers.submit_message(address, raw)) {
            std::fprintf(stderr, "mail_bed: Postfix did not take the message\n%s", servers.postfix_log().c_str());
            return 1;
        }
        // Delivery runs through the queue and LMTP: wait (within a bound) until it is in the INBOX.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (servers.uids(login, "INBOX").size() <= before) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "mail_bed: the message never reached the INBOX\n%s%s",
                             servers.postfix_log().c_str(), servers.dovecot_log().c_str());
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    const nlohmann::json line = {
        {"login", login},
        {"address", address},
        {"password", password},
        {"imap_port", servers.imap_port},
        {"imaps_port", servers.imaps_port},
        {"submission_port", servers.submission_port},
        {"submissions_port", servers.submissions_port},
        {"smtp_port", servers.smtp_plain_port},
        {"ca_file", servers.ca_cert().string()},
        {"cert_file", servers.server_cert().cert.string()},
        {"doveadm_config", (servers.root() / "dovecot" / "dovecot.conf").string()},
        {"root", servers.root().string()},
    };
    std::cout << line.dump() << std::endl;
    wait_for_end_of_input();
    return 0;
}
