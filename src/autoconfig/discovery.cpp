// The discovery procedure and its blocking jobs.
#include "autoconfig/discovery.h"

#include <fmt/format.h>

#include "autoconfig/port_probe.h"
#include "autoconfig/providers.h"
#include "base/text.h"
#include "base/unicode_case.h"
#include "base/utf8.h"
#include "mime/text_utils.h"
#include "platform/dns.h"

namespace corvid {
namespace {

// Turns a typed address into server settings by asking one source after another and returning at
// the first that yields settings, so a later source is contacted only when the earlier ones gave
// nothing. The network sources arrive as functions in a DiscoveryNet, which keeps the order of
// steps apart from the threads and sockets behind them. A failed fetch or lookup becomes an empty
// value, meaning "go on to the next step". Errors are returned for a bad address, an HTTP client
// that cannot be made, or no answer from any source.
Error invalid_address() {
    return fail(ErrorKind::invalid_input, tr("Невалиден имейл адрес", "Invalid email address"));
}

}  // namespace

Error discovery_not_found() {
    return fail(ErrorKind::not_found,
                tr("Настройките не бяха открити — въведи ги ръчно.", "Settings not found — enter them manually."));
}

asio::awaitable<std::optional<std::string>> fetch_autoconfig(Runtime &runtime, std::shared_ptr<HttpClient> client,
                                                             std::string url) {
    std::optional<std::string> document;
    try {
        // The job owns a share of the client and its own copy of the address text, because it runs
        // on another thread and must not depend on the caller's variables.
        auto job = [client = std::move(client), url = std::move(url)] { return fetch_autoconfig_document(*client, url); };
        document = co_await runtime.run_blocking(job);
    } catch (...) {
        // An exception counts as "no document", so one failing source cannot end the whole
        // discovery.
        document.reset();
    }
    co_return document;
}

asio::awaitable<std::vector<std::string>> mx_lookup_job(Runtime &runtime, std::string domain) {
    std::vector<std::string> hosts;
    try {
        auto job = [domain = std::move(domain)] { return lookup_mx(domain); };
        hosts = co_await runtime.run_blocking(job);
    } catch (...) {
        // With an empty list the caller skips the exchanger steps and goes straight to port
        // probing.
        hosts.clear();
    }
    co_return hosts;
}

// The functions keep a reference to `runtime`, so it must outlive the returned object and every
// operation started through it.
DiscoveryNet real_discovery_net(Runtime &runtime) {
    DiscoveryNet net;
    net.make_fetch = [&runtime]() -> Result<DiscoveryNet::Fetch> {
        Result<HttpClient> made = HttpClient::create();
        if (!made) return std::move(made).take_error();
        // std::function needs a copyable target and HttpClient can only be moved, hence the shared
        // pointer. All copies of the fetch function use the same client, whose handle and body
        // buffer serve one transfer at a time, so fetches must be awaited one after another.
        auto client = std::make_shared<HttpClient>(std::move(made).value());
        return DiscoveryNet::Fetch([&runtime, client](std::string url) {
            return fetch_autoconfig(runtime, client, std::move(url));
        });
    };
    net.lookup_mx = [&runtime](std::string domain) { return mx_lookup_job(runtime, std::move(domain)); };
    net.probe_ports = [](std::string address, std::string domain, std::vector<std::string> mx_hosts) {
        return probe_mail_ports(std::move(address), std::move(domain), std::move(mx_hosts));
    };
    return net;
}

asio::awaitable<Result<ServerSettings>> discover_server_settings(Runtime &runtime, std::string address) {
    // The temporary DiscoveryNet lives until this co_await finishes, which keeps the reference
    // parameter valid.
    co_return co_await discover_server_settings_with(real_discovery_net(runtime), std::move(address));
}

asio::awaitable<Result<ServerSettings>> discover_server_settings_with(const DiscoveryNet &net, std::string input) {
    // 1. The address, trimmed, and its domain in lower case. The domain goes
    // into request addresses and host names, so it must be a host name.
    const std::string address(trim_unicode(input));
    // The last "@" separates the domain, so a quoted local part may contain one: "a@b"@Example.com
    // gives the domain example.com.
    const size_t at = address.rfind('@');
    if (at == std::string::npos) co_return invalid_address();
    const std::string domain = unicode_lower(std::string_view(address).substr(at + 1));
    if (domain.empty() || !is_valid_host_name(domain)) co_return invalid_address();

    // 2. The built-in table: no network at all.
    if (auto preset = builtin_provider_preset(domain)) co_return std::move(*preset);

    // 3. One HTTP client for every document request of this discovery.
    Result<DiscoveryNet::Fetch> fetch = net.make_fetch();
    // Without a client discovery stops here, before the exchanger and port steps.
    if (!fetch) co_return std::move(fetch).take_error();

    // 4-5. The documents, in order.
    const std::pair<std::string, const char *> candidates[] = {
        {autoconfig_host_url(domain, address), "Autoconfig"},
        {well_known_url(domain, address), "Autoconfig (.well-known)"},
        {ispdb_url(domain), "Mozilla ISPDB"},
    };
    for (const auto &[url, label] : candidates) {
        // A missing document and one that yields no settings are treated alike: the loop moves to
        // the next candidate.
        if (auto doc = co_await (*fetch)(url)) {
            if (auto settings = parse_autoconfig_xml(*doc, address, label)) co_return std::move(*settings);
        }
    }

    // 6-8. The mail exchangers: a hint for hosted mail, else the public
    // database entry of the exchanger's domain.
    const std::vector<std::string> mx_hosts = co_await net.lookup_mx(domain);
    if (!mx_hosts.empty()) {
        const std::string &mx = mx_hosts.front();
        if (auto preset = preset_for_mx(mx)) co_return std::move(*preset);
        const std::string mx_domain = base_domain(mx);
        // When the exchanger's domain equals the address domain, the database was already asked
        // for it above. The exchanger's name comes from DNS, so it is checked before it goes into
        // a request.
        if (mx_domain != domain && is_valid_host_name(mx_domain)) {
            if (auto doc = co_await (*fetch)(ispdb_url(mx_domain))) {
                if (auto settings = parse_autoconfig_xml(*doc, address, fmt::format("MX {} → ISPDB", mx))) {
                    co_return std::move(*settings);
                }
            }
        }
    }

    // 9. Port probing.
    if (auto probed = co_await net.probe_ports(address, domain, mx_hosts)) co_return std::move(*probed);

    // 10.
    co_return discovery_not_found();
}

}  // namespace corvid
