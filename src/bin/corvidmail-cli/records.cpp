// Building the companion's JSON records from store rows.
#include "bin/corvidmail-cli/records.h"

#include "store/folder_roles.h"

namespace corvid::cli {
namespace {

// Turns spans of store rows into JSON objects with fixed keys and gathers them for the list
// output. The list builders share one loop that calls a per-row function and keeps the row order,
// so an empty span gives an empty vector. Dates become local time text and error texts go through
// shown_error before they enter a record. A caller that needs one JSON value passes the finished
// vector to json_array.
template <class Row, class Build>
std::vector<Json> build_all(std::span<const Row> rows, Build build) {
    std::vector<Json> out;
    out.reserve(rows.size());
    for (const auto &row : rows) out.push_back(build(row));
    return out;
}

}  // namespace

std::string folder_json_name(const Folder &folder) {
    // An empty role name and a missing one differ here: value_or falls back to folder.name only
    // when the role lookup gives no value at all.
    return role_display_name(folder.role).value_or(folder.name);
}

std::vector<Json> account_json(std::span<const Account> rows) {
    return build_all(rows, [](const Account &a) {
        // Host and port are joined into one string, so host "imap.example.com" with port 993 gives
        // "imap.example.com:993".
        return Json{
            {"email", a.email},
            {"enabled", a.enabled},
            {"id", a.id},
            {"incoming", a.in_host + ":" + std::to_string(a.in_port)},
            {"interval_min", a.interval_min},
            {"kind", account_kind_text(a.kind)},
            {"last_error", a.last_error},
            {"last_sync", local_time_text(a.last_sync)},
            {"name", a.name},
            {"outgoing", a.out_host + ":" + std::to_string(a.out_port)},
        };
    });
}

std::vector<Json> folder_json(std::span<const Folder> rows) {
    return build_all(rows, [](const Folder &f) {
        return Json{
            {"account_id", f.account_id}, {"id", f.id},       {"name", folder_json_name(f)}, {"path", f.path},
            {"role", f.role},             {"total", f.total}, {"unread", f.unread},
        };
    });
}

Json message_record(const MessageRow &m) {
    // The same m.date appears twice, as local text under "date" for people and unconverted under
    // "timestamp" for scripts. "unread" is the stored seen flag inverted, so seen = false gives
    // unread = true.
    return Json{
        {"account_id", m.account_id},
        {"answered", m.answered},
        {"attachments", m.has_att},
        {"date", local_time_text(m.date)},
        {"flagged", m.flagged},
        {"folder_id", m.folder_id},
        {"from", m.from_addr},
        {"from_name", m.from_name},
        {"id", m.id},
        {"size", m.size},
        {"snippet", m.snippet},
        {"subject", m.subject},
        {"timestamp", m.date},
        {"to", m.to_list},
        {"unread", !m.seen},
    };
}

// Passing message_record itself as the builder keeps a listed message and a single one identical
// in keys and values.
std::vector<Json> message_json(std::span<const MessageRow> rows) { return build_all(rows, message_record); }

std::vector<Json> outbox_json(std::span<const OutboxItem> rows) {
    return build_all(rows, [](const OutboxItem &o) {
        return Json{
            {"account_id", o.account_id}, {"error", shown_error(o.error)}, {"id", o.id},
            {"send_at", local_time_text(o.send_at)}, {"state", o.state}, {"subject", o.subject}, {"to", o.env_to},
        };
    });
}

std::vector<Json> contact_json(std::span<const Contact> rows) {
    return build_all(rows, [](const Contact &c) {
        return Json{
            {"company", c.company}, {"email", c.email}, {"name", c.name}, {"phone", c.phone}, {"uses", c.uses},
        };
    });
}

std::vector<Json> history_json(std::span<const HistoryEntry> rows) {
    return build_all(rows, [](const HistoryEntry &h) {
        return Json{
            {"date", local_time_text(h.date)}, {"from", h.from_addr}, {"id", h.id}, {"subject", h.subject},
        };
    });
}

Json json_array(std::vector<Json> records) {
    // Starting from an explicit array makes an empty input print as [] instead of null.
    Json out = Json::array();
    // The vector was taken by value, so its records can be moved out one by one without copying
    // them.
    for (auto &r : records) out.push_back(std::move(r));
    return out;
}

}  // namespace corvid::cli
