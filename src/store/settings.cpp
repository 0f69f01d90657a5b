// The settings record, its JSON document and the `settings` table.
#include "store/settings.h"

#include <array>
#include <cmath>
#include <type_traits>
#include <utility>

#include "store/json_doc.h"

namespace corvid {

namespace {

// Turns a Settings record into one JSON object and back, and keeps that text in the settings row
// "app". Writer and reader both walk the fields through visit_settings_fields, so a key cannot
// differ between the two directions. Saving goes from save_settings through write_settings_json to
// put_setting; load_settings takes the reverse path and falls back to the defaults when the row or
// the document cannot be read. Sort orders are stored by the names in this table, which makes
// those names part of the stored format.
constexpr std::array<std::pair<SortOrder, std::string_view>, 5> kSortNames = {{
    {SortOrder::DateDesc, "DateDesc"},
    {SortOrder::DateAsc, "DateAsc"},
    {SortOrder::From, "From"},
    {SortOrder::Subject, "Subject"},
    {SortOrder::Size, "Size"},
}};

// Calls `f(key, field)` for every field in document order; the one place that
// names the document's keys.
template <class S, class F>
void visit_settings_fields(S &s, F &&f) {
    // Renaming a key loses the value stored under the old one: the reader skips that key and the
    // field keeps its default.
    f("english", s.english);
    f("dark", s.dark);
    f("close_to_tray", s.close_to_tray);
    f("autostart", s.autostart);
    f("start_hidden", s.start_hidden);
    f("notify", s.notify);
    f("sound", s.sound);
    f("dnd", s.dnd);
    f("undo_secs", s.undo_secs);
    f("initial_count", s.initial_count);
    f("mark_read_secs", s.mark_read_secs);
    f("sort", s.sort);
    f("left_w", s.left_w);
    f("reader_w", s.reader_w);
    f("list_w", s.list_w);
    f("font_scale", s.font_scale);
    f("check_attach_warning", s.check_attach_warning);
    f("offline", s.offline);
    f("block_images", s.block_images);
    f("spam_filter", s.spam_filter);
    f("html_template", s.html_template);
    f("ai_backend", s.ai_backend);
    f("always_read_receipt", s.always_read_receipt);
    f("delivery_receipt", s.delivery_receipt);
    f("account_order", s.account_order);
}

// A new float setting must be listed here as well as in visit_settings_fields, or a NaN in it
// reaches the JSON writer unchecked.
constexpr float Settings::*kFloatFields[] = {&Settings::left_w, &Settings::reader_w, &Settings::list_w,
                                            &Settings::font_scale};

}  // namespace

std::string_view sort_order_name(SortOrder order) {
    for (const auto &[value, name] : kSortNames)
        if (value == order) return name;
    // A value outside the enum, such as 9, is written as "DateDesc", a name the reader accepts.
    return kSortNames[0].second;
}

std::optional<SortOrder> sort_order_from_name(std::string_view name) {
    for (const auto &[value, n] : kSortNames)
        if (n == name) return value;
    return std::nullopt;
}

std::string write_settings_json(const Settings &settings) {
    // A float without a JSON form would make the whole document unreadable
    // and so reset every setting; only its own field falls back instead.
    Settings s = settings;
    // For example, a NaN left_w is written as 250 and an infinite font_scale as 1.
    const Settings defaults;
    for (const auto field : kFloatFields)
        if (!std::isfinite(s.*field)) s.*field = defaults.*field;

    JsonObjectWriter w;
    visit_settings_fields(std::as_const(s), [&](std::string_view key, const auto &value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, SortOrder>)
            w.add(key, std::string(sort_order_name(value)));
        else
            w.add(key, value);
    });
    return std::move(w).finish();
}

Result<Settings> read_settings_json(std::string_view text) {
    // Starts from the defaults, so a document without "dnd" leaves it false.
    Settings s;
    auto read = read_json_object(text, [&](const std::string &key, const nlohmann::json &value) {
        bool good = true;
        visit_settings_fields(s, [&](std::string_view name, auto &field) {
            if (name != key) return;
            if constexpr (std::is_same_v<std::decay_t<decltype(field)>, SortOrder>) {
                std::string text_value;
                // A value that is not a string and an unknown name such as "Date" both end as no
                // order, hence as a bad value.
                const auto order = read_json_value(value, text_value) ? sort_order_from_name(text_value)
                                                                      : std::nullopt;
                if (order)
                    field = *order;
                else
                    good = false;
            } else {
                good = read_json_value(value, field);
            }
        });
        return good;  // keys that name no field are skipped
    });
    // The fields filled before the violation are dropped with s.
    if (!read) return std::move(read).take_error();
    return s;
}

// A value that is not stored as valid UTF-8 text looks the same as a missing row.
std::optional<std::string> get_setting(const DbLock &db, std::string_view key) {
    return query_text(db, "SELECT value FROM settings WHERE key=?", key);
}

void put_setting(const DbLock &db, std::string_view key, std::string_view value) {
    (void)exec_sql(db, "INSERT INTO settings(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                   key, value);
}

Settings load_settings(const DbLock &db) {
    const auto text = get_setting(db, "app");
    // Neither fallback writes to the table, so an unreadable document stays there until the next
    // save.
    if (!text) return Settings{};
    auto settings = read_settings_json(*text);
    if (!settings) return Settings{};
    return std::move(settings).value();
}

void save_settings(const DbLock &db, const Settings &settings) {
    // Replaces the whole document: to change one field, start from the loaded record or the others
    // are overwritten.
    put_setting(db, "app", write_settings_json(settings));
}

}  // namespace corvid
