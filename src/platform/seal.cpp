// Password sealing with AES-256-GCM and a per-user key file.
#include "platform/seal.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "base/text.h"
#include "platform/data_dir.h"

namespace fs = std::filesystem;

namespace corvid {
namespace {

// Seals a short text into a self-contained byte string and opens it again, with a key held in a
// file of the user's configuration folder. Sealing loads that key, making it first when the file
// is missing; unsealing just reads it and gives nothing when it can't. The two directions must
// agree on the version byte, the nonce and tag sizes, the order of the parts and the associated
// text, or existing values stop opening. The key file is the state shared between processes, so it
// is put in place by a step that can't overwrite one already there.
constexpr unsigned char kVersion = 1;
constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

// Bound into every sealed value as associated data (never used as a key), so
// a value sealed by another program under the same key does not open here.
constexpr std::string_view kAssociated = "CorvidMailRivorovorori.Secret01";
// A different text makes the tag check fail for values sealed earlier; this catches an edit that
// changes the length, not one that keeps it.
static_assert(kAssociated.size() == 31);

// The key in memory, wiped when it goes out of scope.
struct Key {
    std::array<unsigned char, kKeyBytes> bytes{};
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about
    // to go away.
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

std::string key_error(std::string_view detail) {
    return fmt::format("{} ({})", tr("Ключът за паролите не може да бъде прочетен или създаден",
                                     "The password key cannot be read or created"),
                       detail);
}

// Loops because read() may return fewer bytes than asked for or be interrupted by a signal. End of
// file before `n` bytes counts as failure, so a true result means the whole buffer is filled.
bool read_all(int fd, unsigned char *out, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, out + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

// The counterpart of read_all: a short write goes on from where it stopped, and an interrupted one
// is tried again.
bool write_all(int fd, const unsigned char *in, size_t n) {
    size_t put = 0;
    while (put < n) {
        ssize_t r = ::write(fd, in + put, n - put);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        put += static_cast<size_t>(r);
    }
    return true;
}

// Reads the key file: a regular file of exactly 32 bytes. The errno of the
// failure is left in `err` (ENOENT when there is no key yet).
bool read_key(const fs::path &path, Key &key, int &err) {
    // With O_NOFOLLOW a symbolic link at this path fails with ELOOP, not ENOENT, so
    // load_or_create_key reports an error instead of making a key.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        err = errno;
        return false;
    }
    struct stat st{};
    bool good = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                st.st_size == static_cast<off_t>(kKeyBytes) && read_all(fd, key.bytes.data(), kKeyBytes);
    ::close(fd);
    // A file of the wrong kind or size gives EINVAL, which keeps it apart from ENOENT: a damaged
    // key file must not look like a missing one.
    if (!good) err = EINVAL;
    return good;
}

// Makes a fresh random key and links it into place unless another process
// was first; either way the key on disk afterwards is the one to use.
Result<void> create_key(const fs::path &path) {
    const fs::path dir = path.parent_path();
    if (!create_private_dirs(dir))
        return fail(ErrorKind::io, key_error(fmt::format("{}: {}", dir.string(), std::strerror(errno))));

    Key fresh;
    if (RAND_bytes(fresh.bytes.data(), static_cast<int>(fresh.bytes.size())) != 1)
        return fail(ErrorKind::other, key_error("no random bytes"));

    // The temporary file sits in the key's own folder because link() can't cross file systems.
    // mkstemp replaces the X characters in `tmp` itself, so the later link and unlink use the real
    // name.
    std::string tmp = (dir / "seal.key.XXXXXX").string();
    int fd = ::mkstemp(tmp.data());  // mode 0600
    if (fd < 0) return fail(ErrorKind::io, key_error(fmt::format("{}: {}", dir.string(), std::strerror(errno))));
    bool written = ::fchmod(fd, 0600) == 0 && write_all(fd, fresh.bytes.data(), fresh.bytes.size()) &&
                   ::fsync(fd) == 0;
    // Saved at once, since close() and unlink() may change errno before the message is built;
    // `lerr` below is kept for the same reason.
    int werr = errno;
    ::close(fd);
    if (!written) {
        ::unlink(tmp.c_str());
        return fail(ErrorKind::io, key_error(std::strerror(werr)));
    }
    // link() never replaces: when another process made its key first, ours
    // is dropped and theirs is used.
    int rc = ::link(tmp.c_str(), path.c_str());
    int lerr = errno;
    ::unlink(tmp.c_str());
    if (rc != 0 && lerr != EEXIST)
        return fail(ErrorKind::io, key_error(fmt::format("{}: {}", path.string(), std::strerror(lerr))));
    // Syncing the folder makes the new name itself last through a crash; the fsync above covered
    // the file's contents. Failure here is ignored, as the key is already in place and usable.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return ok();
}

// Fills `key` from disk in both cases. After create_key the file is read again rather than taking
// the fresh bytes, because another process may have linked its key first and values must be sealed
// with the one that stayed.
Result<void> load_or_create_key(Key &key) {
    const fs::path path = seal_key_path();
    int err = 0;
    if (read_key(path, key, err)) return ok();
    // Only a missing key is made anew; an unreadable one is never replaced,
    // because that would lose every password sealed with it.
    if (err != ENOENT) return fail(ErrorKind::io, key_error(fmt::format("{}: {}", path.string(), std::strerror(err))));
    CORVID_TRY_VOID(create_key(path));
    if (!read_key(path, key, err))
        return fail(ErrorKind::io, key_error(fmt::format("{}: {}", path.string(), std::strerror(err))));
    return ok();
}

const unsigned char *uc(std::string_view s) { return reinterpret_cast<const unsigned char *>(s.data()); }

}  // namespace

fs::path seal_key_path() { return config_dir() / "seal.key"; }

Result<std::string> seal_bytes(std::string_view plain) {
    // The limit of 1,073,741,824 bytes keeps the length within the int that the EVP calls take.
    if (plain.size() > (1u << 30)) return fail(ErrorKind::too_large, key_error("value too large"));
    Key key;
    CORVID_TRY_VOID(load_or_create_key(key));

    // One buffer holds the whole sealed value. For a 5-byte text it is 1 + 12 + 5 + 16 = 34 bytes:
    // version at offset 0, nonce at 1, ciphertext at 13, tag at 18.
    std::string out(1 + kNonceBytes + plain.size() + kTagBytes, '\0');
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    o[0] = kVersion;
    unsigned char *nonce = o + 1;
    unsigned char *body = nonce + kNonceBytes;
    // GCM loses its protection when a nonce repeats under one key, so each call draws a new one.
    // Sealing the same text twice therefore gives different bytes.
    if (RAND_bytes(nonce, static_cast<int>(kNonceBytes)) != 1)
        return fail(ErrorKind::other, key_error("no random bytes"));

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and then the key and
    // nonce are set. The update with a null output pointer feeds in associated data, which must
    // come before the text.
    bool good = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) == 1 &&
                EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) == 1 &&
                EVP_EncryptUpdate(ctx.get(), nullptr, &len, uc(kAssociated), static_cast<int>(kAssociated.size())) == 1;
    int total = 0;
    // An empty text skips this step and leaves `total` at 0; the result is then just version,
    // nonce and tag, 29 bytes.
    if (good && !plain.empty()) {
        good = EVP_EncryptUpdate(ctx.get(), body, &len, uc(plain), static_cast<int>(plain.size())) == 1;
        total = len;
    }
    good = good && EVP_EncryptFinal_ex(ctx.get(), body + total, &len) == 1;
    total += len;
    // GCM output is as long as its input, so the tag lands right behind the ciphertext. It can be
    // fetched only after the final call.
    good = good && static_cast<size_t>(total) == plain.size() &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), body + total) == 1;
    if (!good) {
        OPENSSL_cleanse(out.data(), out.size());
        return fail(ErrorKind::other, key_error("cipher failure"));
    }
    return out;
}

std::optional<std::string> unseal_bytes(std::string_view sealed) {
    // The size check comes first, so that the version byte can be read and `body_len` below can't
    // wrap around. Exactly 29 bytes is accepted and means an empty text.
    if (sealed.size() < 1 + kNonceBytes + kTagBytes || static_cast<unsigned char>(sealed[0]) != kVersion)
        return std::nullopt;
    Key key;
    int err = 0;
    if (!read_key(seal_key_path(), key, err)) return std::nullopt;

    const unsigned char *nonce = uc(sealed) + 1;
    const size_t body_len = sealed.size() - 1 - kNonceBytes - kTagBytes;
    const unsigned char *body = nonce + kNonceBytes;
    std::array<unsigned char, kTagBytes> tag{};
    std::memcpy(tag.data(), body + body_len, kTagBytes);

    std::string plain(body_len, '\0');
    auto *p = reinterpret_cast<unsigned char *>(plain.data());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    bool good = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) == 1 &&
                EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) == 1 &&
                EVP_DecryptUpdate(ctx.get(), nullptr, &len, uc(kAssociated), static_cast<int>(kAssociated.size())) == 1;
    int total = 0;
    if (good && body_len > 0) {
        good = EVP_DecryptUpdate(ctx.get(), p, &len, body, static_cast<int>(body_len)) == 1;
        total = len;
    }
    // The tag must be set before the final call, which compares it and fails if the key, nonce,
    // associated text or ciphertext differ.
    good = good && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) == 1 &&
           EVP_DecryptFinal_ex(ctx.get(), p + total, &len) == 1;
    // By now `plain` may hold decrypted bytes whose tag did not match, so they are wiped and not
    // returned.
    if (!good) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

}  // namespace corvid
