// ServerSettings: a complete set of incoming and outgoing server settings that
// discovery proposes to the account editor.
#pragma once

#include <cstdint>
#include <string>

#include "store/accounts.h"

namespace corvid {

struct ServerSettings {
    // Host name of the incoming server.
    std::string in_host;
    // Host name of the SMTP server.
    std::string out_host;
    // Login name for both servers; empty when the source named none.
    std::string username;
    // Label of the source that produced the settings, shown to the user.
    std::string source;
    uint16_t in_port = 0;
    uint16_t out_port = 0;
    // True: the incoming server speaks POP3; false: IMAP.
    bool pop3 = false;
    Security in_sec = Security::Tls;
    Security out_sec = Security::Tls;

    bool operator==(const ServerSettings &) const = default;
};

}  // namespace corvid
