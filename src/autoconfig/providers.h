// What discovery knows without asking anybody: ready settings for the address
// domains of four large providers, and hints from a domain's mail exchanger
// to the settings of a hosted-mail service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "autoconfig/server_settings.h"

namespace corvid {

// IMAP on 993 with TLS, no username, source "Corvid", and the given SMTP side.
ServerSettings preset_settings(std::string_view in_host, std::string_view out_host, uint16_t out_port,
                               Security out_sec);
// The preset of a provider whose address domain is exactly `domain` (already
// lower case); none for any other domain, subdomains included.
std::optional<ServerSettings> builtin_provider_preset(std::string_view domain);
// The preset that a mail exchanger's host name points at (Google Workspace,
// Microsoft 365); none when the name is not under one of their domains.
std::optional<ServerSettings> preset_for_mx(std::string_view mx_host);

}  // namespace corvid
