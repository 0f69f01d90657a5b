// MX lookup through libresolv (res_nquery / ns_parse).
#include "platform/dns.h"

#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <cstring>

namespace corvid {
namespace {

// Looks up a domain's mail servers and orders them by preference. lookup_mx sends the query on a
// resolver state of its own and hands the raw answer to mx_hosts_from_answer, which needs no
// network and collects MxRecord entries, sorts them and returns only the names.
struct MxRecord {
    uint16_t preference;
    std::string name;
};

// A resolver state of our own, so that concurrent lookups share nothing.
class ResolverState {
public:
    ResolverState() { std::memset(&state_, 0, sizeof state_); ok_ = res_ninit(&state_) == 0; }
    ~ResolverState() { res_nclose(&state_); }
    // With a copy, two destructors would close the same resolver state.
    ResolverState(const ResolverState &) = delete;
    ResolverState &operator=(const ResolverState &) = delete;
    bool ok() const { return ok_; }
    res_state get() { return &state_; }

private:
    struct __res_state state_;
    bool ok_ = false;
};

}  // namespace

std::vector<std::string> mx_hosts_from_answer(std::span<const uint8_t> message) {
    std::vector<MxRecord> records;
    ns_msg msg;
    if (message.empty() || ns_initparse(message.data(), static_cast<int>(message.size()), &msg) != 0) return {};
    const int count = ns_msg_count(msg, ns_s_an);
    for (int i = 0; i < count; ++i) {
        ns_rr rr;
        // An unreadable record ends the loop, but the records read before it are kept.
        if (ns_parserr(&msg, ns_s_an, i, &rr) != 0) break;
        // MX data is a 2-byte preference and a name of at least one byte, so anything shorter than
        // 3 is skipped.
        if (ns_rr_type(rr) != ns_t_mx || ns_rr_rdlen(rr) < 3) continue;
        const unsigned char *rdata = ns_rr_rdata(rr);
        const uint16_t preference = ns_get16(rdata);
        char name[NS_MAXDNAME];
        // Names may be compressed with pointers to earlier parts of the message, so dn_expand
        // needs the bounds of the whole message.
        if (dn_expand(ns_msg_base(msg), ns_msg_end(msg), rdata + 2, name, sizeof name) < 0) continue;
        std::string host(name);
        while (!host.empty() && host.back() == '.') host.pop_back();
        // The root name ("no mail accepted here") names no server.
        if (host.empty()) continue;
        records.push_back({preference, std::move(host)});
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const MxRecord &a, const MxRecord &b) { return a.preference < b.preference; });
    std::vector<std::string> out;
    out.reserve(records.size());
    for (MxRecord &r : records) out.push_back(std::move(r.name));
    return out;
}

std::vector<std::string> lookup_mx(std::string_view domain) {
    const std::string name(domain);
    // A NUL inside the name would cut it short at c_str() and query a different domain.
    if (name.empty() || name.find('\0') != std::string::npos) return {};
    ResolverState resolver;
    if (!resolver.ok()) return {};
    std::vector<uint8_t> answer(65536);
    const int len = res_nquery(resolver.get(), name.c_str(), ns_c_in, ns_t_mx, answer.data(),
                               static_cast<int>(answer.size()));
    if (len <= 0) return {};
    // The resolver may report a length greater than the buffer when the answer was cut, so the
    // size is capped at what the buffer holds.
    answer.resize(std::min<size_t>(static_cast<size_t>(len), answer.size()));
    return mx_hosts_from_answer(answer);
}

}  // namespace corvid
