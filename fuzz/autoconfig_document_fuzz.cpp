// libFuzzer target: the autoconfig document reader. Any bytes a server
// answers with read without a fault; every server entry read has a host name
// and a usable port, and settings come only with both sides filled in.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "autoconfig/autoconfig.h"
#include "fuzz_checks.h"

using namespace corvid;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view document(reinterpret_cast<const char *>(data), size);

    for (std::string_view name : {"incomingServer", "outgoingServer"}) {
        for (const ServerEntry &e : parse_server_elements(document, name)) {
            fuzz::check(!e.hostname.empty() && e.port != 0, "a server entry without host or port");
            fuzz::check_utf8(e.hostname, "a host name that is not UTF-8");
            fuzz::check_utf8(replace_username_placeholders(e.username, "ana@example.org"), "a user name that is not UTF-8");
            (void)is_valid_host_name(e.hostname);
        }
    }
    if (const auto s = parse_autoconfig_xml(document, "ana@example.org", "fuzz")) {
        fuzz::check(!s->in_host.empty() && !s->out_host.empty(), "settings without a host");
        fuzz::check(s->in_port != 0 && s->out_port != 0, "settings without a port");
        fuzz::check(s->source == "fuzz", "settings with another source");
    }
    return 0;
}
