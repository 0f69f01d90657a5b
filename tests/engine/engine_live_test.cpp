// Covers the engine's connection test against the private Dovecot and
// Postfix: a saved account tested without retyping its password logs in with
// the stored one, and the stored one stays home once a server was changed.
#include <gtest/gtest.h>

#include "base/text.h"
#include "engine/engine.h"
#include "support/mail_servers.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

TEST(EngineLive, ConnectionTestUsesTheStoredPasswordOnlyForTheStoredServers) {
    test::MailServers servers;
    ASSERT_TRUE(servers.ok()) << servers.error();
    servers.add_user("carol", "carol \"stored\" secret");
    set_english(true);

    test::TempDir dir;
    auto started = start_engine_in(dir.path(), {});
    ASSERT_TRUE(started.ok()) << started.error();
    Engine &engine = started->engine;

    Account account = servers.account("carol", "carol \"stored\" secret", AccountKind::Imap, Security::Tls,
                                      Security::StartTls);
    {
        auto id = save_account(engine.shared->db->lock(), account);
        ASSERT_TRUE(id.ok()) << id.error();
        account.id = *id;
    }
    account.password.clear();

    auto outcome = [&](uint64_t request, const Account &a) {
        test_connection(engine, request, a);
        auto e = started->events.wait_one(60s);
        EXPECT_TRUE(e.has_value());
        if (!e) return Result<void>(fail("no answer"));
        const auto &tested = std::get<event::ConnectionTested>(*e);
        EXPECT_EQ(tested.request, request);
        return tested.outcome;
    };

    auto same = outcome(1, account);
    EXPECT_TRUE(same.ok()) << same.error();

    Account moved = account;
    moved.in_port = servers.imap_port;
    moved.in_sec = Security::StartTls;
    auto elsewhere = outcome(2, moved);
    ASSERT_FALSE(elsewhere.ok());
    EXPECT_TRUE(elsewhere.error().starts_with("IMAP: ")) << elsewhere.error();
    set_english(false);
}

}  // namespace
}  // namespace corvid
