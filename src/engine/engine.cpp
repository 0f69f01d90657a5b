// Engine start, new settings, waking workers, and the two operations of the
// account editor: the connection test and the settings discovery.
#include "engine/engine.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode_case.h"
#include "base/utf8.h"
#include "engine/connection_test.h"
#include "engine/settings_discovery.h"
#include "platform/data_dir.h"
#include "outgoing/company_template.h"
#include "outgoing/delivery_receipt.h"
#include "outgoing/template.h"
#include "store/log.h"
#include "store/schema.h"

namespace corvid {

namespace {

// The same text serves all three connections start_engine_in opens, in the form "Cannot open the
// mail store (PATH): REASON", with REASON taken unchanged from open_store.
Error store_open_error(const std::filesystem::path &path, const std::string &reason) {
    return fail(ErrorKind::store,
                fmt::format("{} ({}): {}", tr("Пощенската база не може да се отвори", "Cannot open the mail store"),
                            path.string(), reason));
}

// The template and the delivery-receipt flag that outgoing mail reads.
void install_outgoing_settings(const Settings &settings) {
    // Start and apply_settings both go through here, so a setting that outgoing mail reads belongs
    // in this function to take effect in both cases.
    set_html_template(settings.html_template);
    set_delivery_receipt(settings.delivery_receipt);
}

}  // namespace

bool install_company_template(const DbLock &db, Settings &settings) {
    // A template already in place is never overwritten, and repeated calls change nothing. One
    // that the user has blanked comes back at the next start if a company account is still there.
    if (!trim_unicode(settings.html_template).empty()) return false;
    const std::string suffix = fmt::format("@{}", kCompanyDomain);
    for (const Account &account : list_accounts(db, false)) {
        if (unicode_lower(account.email).ends_with(suffix)) {
            settings.html_template = std::string(kCompanyTemplate);
            // The result of the save is not looked at: the caller's settings hold the template and
            // true is returned either way.
            save_settings(db, settings);
            return true;
        }
    }
    return false;
}

Result<StartedEngine> start_engine(std::function<void()> repaint) {
    return start_engine_in(data_dir(), std::move(repaint));
}

Result<StartedEngine> start_engine_in(const std::filesystem::path &folder, std::function<void()> repaint) {
    // The channel given here only fills the receiver until the real one replaces it below; nothing
    // sends on it.
    StartedEngine started{Engine{}, EventReceiver(std::make_shared<EventChannel>()), Settings{}};
    Engine &engine = started.engine;
    try {
        engine.runtime = std::make_unique<Runtime>();
    } catch (const std::exception &e) {
        return fail(fmt::format("{}: {}", tr("Двигателят не може да тръгне", "The engine cannot start"), e.what()));
    }

    const std::filesystem::path store_path = folder / "mail.db";
    // A store that cannot be opened stops the start: running on a throw-away
    // store would lose everything fetched, and a POP3 pass would even delete
    // server mail that was stored nowhere.
    auto writer = open_store(store_path.string());
    if (!writer) {
        write_log(fmt::format("db open: {}", writer.error()));
        return store_open_error(store_path, writer.error());
    }
    auto db = std::make_shared<Db>(std::move(writer).value());

    Settings settings;
    {
        // This lock covers load, check and save together, so no other user of this connection
        // comes between them.
        DbLock lock = db->lock();
        settings = load_settings(lock);
        install_company_template(lock, settings);
    }
    // Runs after install_company_template, so a template put in place just now already applies to
    // this session's mail.
    install_outgoing_settings(settings);

    // Opened by the same open_store call as the writer, so nothing here makes the connection
    // read-only; that rule is left to the code using list_db and frame_db.
    auto reader = open_store(store_path.string());
    if (!reader) {
        write_log(fmt::format("db open: {}", reader.error()));
        return store_open_error(store_path, reader.error());
    }
    engine.list_db = std::make_shared<Db>(std::move(reader).value());
    auto frame_reader = open_store(store_path.string());
    if (!frame_reader) {
        write_log(fmt::format("db open: {}", frame_reader.error()));
        return store_open_error(store_path, frame_reader.error());
    }
    engine.frame_db = std::make_shared<Db>(std::move(frame_reader).value());

    // Sender and receiver must share this one channel, or the front end would see no events.
    auto channel = std::make_shared<EventChannel>();
    started.events = EventReceiver(channel);
    engine.shared = std::make_shared<EngineShared>(channel, std::move(repaint));
    engine.shared->db = std::move(db);
    // Takes a copy, because the same settings are moved into the result further down.
    engine.shared->settings = std::make_shared<SharedSettings>(settings);
    engine.shared->alerts = true;
    engine.shared->lock_folder = folder;
    engine.workers = std::make_shared<WorkerMap>();
    engine.folder = folder;
    started.settings = std::move(settings);
    return started;
}

void apply_settings(Engine &engine, Settings settings) {
    // Read before the shared copy is replaced; afterwards the old value is gone and the switch
    // back online could not be noticed.
    const bool was_offline = engine.shared->settings->get().offline;
    engine.shared->settings->set(settings);
    install_outgoing_settings(settings);
    {
        DbLock lock = engine.shared->db->lock();
        save_settings(lock, settings);
    }
    // Only a change from offline to online triggers the check. It comes last, so the shared
    // settings already say online when the workers are woken.
    if (was_offline && !settings.offline) check_all_now(engine);
}

void wake_account(Engine &engine, int64_t account_id) { wake_worker(*engine.workers, account_id); }

// Calls the overload that takes the worker map and the shared state, not itself.
void check_all_now(Engine &engine) { check_all_now(*engine.workers, *engine.shared); }

Account with_stored_password(const DbLock &db, Account account) {
    // A typed password always wins, and id 0 has no stored row to look up.
    if (!account.password.empty() || account.id == 0) return account;
    auto stored = load_account(db, account.id);
    if (!stored) return account;
    // All six values must agree: if 993 is stored as in_port and the editor now says 143, the
    // password stays empty and the test runs without it.
    const bool same_servers = account.in_host == stored->in_host && account.in_port == stored->in_port &&
                              account.in_sec == stored->in_sec && account.out_host == stored->out_host &&
                              account.out_port == stored->out_port && account.out_sec == stored->out_sec;
    if (same_servers && account.login() == stored->login()) account.password = std::move(stored->password);
    return account;
}

void test_connection(Engine &engine, uint64_t request, Account account) {
    {
        // The lock is held just for the lookup and released before the task starts, so the network
        // test does not hold up writers.
        DbLock lock = engine.shared->db->lock();
        account = with_stored_password(lock, std::move(account));
    }
    engine.runtime->spawn(connection_test_task(engine.shared, std::move(account), request));
}

void discover_settings(Engine &engine, uint64_t request, std::string address) {
    // The task gets the runtime by reference, which relies on Engine ending the runtime, and its
    // tasks, before anything else.
    engine.runtime->spawn(settings_discovery_task(*engine.runtime, engine.shared, request, std::move(address)));
}

}  // namespace corvid
