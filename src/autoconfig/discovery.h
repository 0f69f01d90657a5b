// Server discovery: from an e-mail address to a complete set of server
// settings, asking a fixed series of sources from the cheapest and surest to
// the most speculative and stopping at the first complete answer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "autoconfig/autoconfig.h"
#include "autoconfig/server_settings.h"
#include "base/result.h"
#include "net/runtime.h"

namespace corvid {

// Fetches one autoconfiguration document on the runtime's blocking pool: the
// document, or none for every failure.
asio::awaitable<std::optional<std::string>> fetch_autoconfig(Runtime &runtime, std::shared_ptr<HttpClient> client,
                                                             std::string url);
// The domain's mail exchangers, looked up on one of the runtime's blocking
// threads; empty when the lookup fails or is cancelled.
asio::awaitable<std::vector<std::string>> mx_lookup_job(Runtime &runtime, std::string domain);

// The sources that discovery asks over the network (tests replace them).
struct DiscoveryNet {
    using Fetch = std::function<asio::awaitable<std::optional<std::string>>(std::string url)>;
    // Makes the HTTP client of one discovery, as a fetch function; its error
    // text ends discovery.
    std::function<Result<Fetch>()> make_fetch;
    std::function<asio::awaitable<std::vector<std::string>>(std::string domain)> lookup_mx;
    std::function<asio::awaitable<std::optional<ServerSettings>>(std::string address, std::string domain,
                                                                 std::vector<std::string> mx_hosts)>
        probe_ports;
};
// The real sources on `runtime`.
DiscoveryNet real_discovery_net(Runtime &runtime);

// Settings for the address as typed, or an error text for the user
// ("Invalid email address", "Settings not found — enter them manually.", or
// the HTTP client's own text when it cannot be made).
asio::awaitable<Result<ServerSettings>> discover_server_settings(Runtime &runtime, std::string address);
asio::awaitable<Result<ServerSettings>> discover_server_settings_with(const DiscoveryNet &net, std::string address);

// The error discovery ends with when no source has an answer.
Error discovery_not_found();

}  // namespace corvid
