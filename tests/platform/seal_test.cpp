// Sealing passwords with the per-user key: round trips, damaged input, missing or unusable keys,
// concurrent first use.
#include "platform/seal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <thread>
#include <vector>

#include "platform/data_dir.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;

unsigned file_mode(const fs::path &p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

class Seal : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        fs::remove_all(config_dir(), ec);
    }
};

TEST_F(Seal, FirstSealMakesPrivateKeyOutsideDataFolderAndRoundTrips) {
    ASSERT_FALSE(fs::exists(seal_key_path()));
    const std::string secret = "пароля-ß-密码";
    auto sealed = seal_bytes(secret);
    ASSERT_TRUE(sealed.ok()) << sealed.error();

    EXPECT_EQ(file_mode(seal_key_path()), 0600u);
    EXPECT_EQ(file_mode(config_dir()), 0700u);
    EXPECT_EQ(fs::file_size(seal_key_path()), 32u);
    const auto rel = fs::relative(seal_key_path(), data_dir());
    EXPECT_TRUE(rel.empty() || *rel.begin() == "..") << "key inside the data folder: " << rel;

    EXPECT_EQ(sealed->size(), 1 + 12 + secret.size() + 16);
    EXPECT_EQ(sealed->find(secret), std::string::npos);
    EXPECT_EQ(unseal_bytes(*sealed), secret);

    // A fresh nonce every time, one key for all.
    auto again = seal_bytes(secret);
    ASSERT_TRUE(again.ok());
    EXPECT_NE(*again, *sealed);
    EXPECT_EQ(unseal_bytes(*again), secret);

    auto empty = seal_bytes("");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(unseal_bytes(*empty), "");
}

TEST_F(Seal, DamagedShortOrForeignBytesDoNotOpen) {
    auto sealed = seal_bytes("hunter2-long-enough");
    ASSERT_TRUE(sealed.ok());
    // Flip one byte in each part: version, nonce, ciphertext, tag.
    for (size_t pos : {size_t{0}, size_t{1}, size_t{12}, size_t{13}, size_t{20}, sealed->size() - 1}) {
        std::string bad = *sealed;
        bad[pos] = static_cast<char>(bad[pos] ^ 0x01);
        EXPECT_EQ(unseal_bytes(bad), std::nullopt) << "byte " << pos;
    }
    EXPECT_EQ(unseal_bytes(sealed->substr(0, sealed->size() - 1)), std::nullopt);
    EXPECT_EQ(unseal_bytes(sealed->substr(0, 28)), std::nullopt);
    EXPECT_EQ(unseal_bytes(""), std::nullopt);
    EXPECT_EQ(unseal_bytes("not sealed at all, just some text"), std::nullopt);
}

TEST_F(Seal, MissingOrOtherKeyGivesNoneAndUnsealingNeverMakesAKey) {
    auto sealed = seal_bytes("secret");
    ASSERT_TRUE(sealed.ok());
    const std::string key = test::read_file(seal_key_path());

    fs::remove(seal_key_path());
    EXPECT_EQ(unseal_bytes(*sealed), std::nullopt);
    EXPECT_FALSE(fs::exists(seal_key_path()));

    // Another user's key (or a fresh one after the old was lost).
    ASSERT_TRUE(seal_bytes("x").ok());
    EXPECT_NE(test::read_file(seal_key_path()), key);
    EXPECT_EQ(unseal_bytes(*sealed), std::nullopt);

    // Putting the original key back opens it again.
    test::write_file(seal_key_path(), key);
    EXPECT_EQ(unseal_bytes(*sealed), "secret");
}

TEST_F(Seal, UnusableKeyFileFailsAndIsNeverReplaced) {
    ASSERT_TRUE(create_private_dirs(config_dir()));
    test::write_file(seal_key_path(), "short");
    auto sealed = seal_bytes("secret");
    EXPECT_FALSE(sealed.ok());
    EXPECT_FALSE(sealed.error().empty());
    EXPECT_EQ(test::read_file(seal_key_path()), "short");

    fs::remove(seal_key_path());
    fs::create_directory(seal_key_path());
    EXPECT_FALSE(seal_bytes("secret").ok());
    EXPECT_TRUE(fs::is_directory(seal_key_path()));
}

TEST_F(Seal, ConcurrentFirstSealsAgreeOnOneKey) {
    constexpr int kThreads = 8;
    // One whole element per thread (a vector<bool> would pack the threads'
    // flags into shared words).
    std::vector<std::optional<Result<std::string>>> sealed(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([&, i] { sealed[i] = seal_bytes("shared secret"); });
    for (auto &t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(sealed[i] && sealed[i]->ok()) << i << " " << (sealed[i] ? sealed[i]->error() : "");
        EXPECT_EQ(unseal_bytes(sealed[i]->value()), "shared secret") << i;
    }
    // Only the key itself is left behind, no temporary files.
    int entries = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(config_dir())) ++entries;
    EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace corvid
