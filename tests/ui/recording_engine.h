// A recording engine double for the window's headless tests: every call is
// kept in order, events queued by a test come out of drain_events.
#pragma once

#include <string>
#include <vector>

#include "ui/app.h"

namespace corvid::test {

struct RecordingEngine : EnginePort {
    struct ListRequest {
        uint64_t generation;
        ListFilter filter;
        std::string search;
    };
    std::vector<ListRequest> lists;
    std::vector<int64_t> opened;
    std::vector<std::vector<int64_t>> deleted, archived;
    std::vector<std::string> flags;  // "seen 1 [ids]"
    std::vector<std::filesystem::path> backups;
    std::vector<int64_t> undone;
    std::vector<Account> updated_accounts;
    std::vector<Draft> saved_drafts;
    std::vector<std::string> vips;
    std::vector<EngineEvent> queued;
    int checks = 0, vip_reads = 0, contact_loads = 0, settings_saved = 0;
    bool save_fails = false;

    Settings settings() override { return {}; }
    void apply_settings(const Settings &) override { ++settings_saved; }
    void start_background_work() override {}
    void refresh_sidebar() override {}
    void refresh_contacts() override { ++contact_loads; }
    void refresh_list(uint64_t g, ListFilter f, std::string s, SortOrder) override {
        lists.push_back({g, f, std::move(s)});
    }
    void open_message(int64_t id) override { opened.push_back(id); }
    void delete_messages(std::vector<int64_t> ids, bool) override { deleted.push_back(std::move(ids)); }
    std::vector<std::string> list_vips() override {
        ++vip_reads;
        return vips;
    }
    std::vector<EngineEvent> drain_events() override { return std::exchange(queued, {}); }
    void check_all_now() override { ++checks; }
    void run_backup(std::filesystem::path dest) override { backups.push_back(std::move(dest)); }
    std::vector<std::pair<std::string, std::string>> collect_statistics() override {
        return {{"messages", std::to_string(lists.size())}};
    }
    void set_messages_flag(std::vector<int64_t> ids, std::string flag, bool on) override {
        std::string s = flag + (on ? " 1" : " 0");
        for (int64_t id : ids) s += " " + std::to_string(id);
        flags.push_back(s);
    }
    void archive_messages(std::vector<int64_t> ids) override { archived.push_back(std::move(ids)); }
    void edit_queued_message(int64_t id) override { undone.push_back(id); }
    int64_t update_account(Account a) override {
        updated_accounts.push_back(a);
        return a.id;
    }
    bool save_draft(Draft &d) override {
        if (save_fails) return false;
        saved_drafts.push_back(d);
        return true;
    }
};

// An App around a recording engine, with rows 10..15 shown.
inline App recording_app(RecordingEngine *&engine, size_t rows = 6) {
    auto r = std::make_unique<RecordingEngine>();
    engine = r.get();
    App app = init_app(std::move(r), std::nullopt, false);
    for (size_t i = 0; i < rows; ++i) {
        MessageRow row;
        row.id = 10 + static_cast<int64_t>(i);
        app.rows.push_back(row);
    }
    return app;
}

}  // namespace corvid::test
