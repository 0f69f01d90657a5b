// OpenSSL, loaded on first use: the one definition of every OpenSSL function
// the code calls, each of which loads the library on its first call and then
// passes its arguments to the real function.
//
// Why not link OpenSSL: built into a position-independent program, its
// tables of pointers (some 350 KiB) are relocated by the loader at every
// start, a third of the page faults of a companion command that never opens
// a connection or a sealed password (counts, listings, searches); shared, it
// would be mapped and bound at every start instead. Loaded on first use, a
// run that needs no TLS, cipher or random bytes never touches it, and the
// system's library brings its own security fixes. GMime and GLib are loaded
// the same way (mime/gmime_library.cpp, base/glib_library.cpp).
//
// The callers include OpenSSL's own headers and call the functions by their
// own names; each definition below repeats its declaration, so one that
// drifts from the installed headers does not compile. A function newly used
// anywhere needs its line here (the link fails until it has one).
#include <dlfcn.h>
#include <openssl/conf.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/shared_library.h"

namespace corvid {
namespace {

#define CORVID_OPENSSL_TEXT(x) #x
#define CORVID_OPENSSL_SONAME(major) "libssl.so." CORVID_OPENSSL_TEXT(major)
// The TLS library of the major version the headers describe; it brings the
// cipher library with it, where the functions of both are found.
constexpr const char *kLibrary = CORVID_OPENSSL_SONAME(OPENSSL_VERSION_MAJOR);

// Without OpenSSL no connection can be secured and no password sealed or
// unsealed: a missing library or function stops the program as the
// system's loader would.
const SharedLibrary &openssl_library() {
    static const SharedLibrary library = SharedLibrary::load_or_exit(kLibrary);
    return library;
}

template <class Fn>
Fn openssl_function(const char *name) {
    return reinterpret_cast<Fn>(openssl_library().symbol_or_exit(name));
}

}  // namespace
}  // namespace corvid

// The function's address is looked up once (a thread-safe static), then
// every call is one indirect jump.
#define CORVID_OPENSSL_FORWARD(ret, name, params, args)                                    \
    extern "C" ret name params {                                                          \
        static const auto real = corvid::openssl_function<decltype(&::name)>(#name);       \
        return real args;                                                                  \
    }

// Called by Asio's OpenSSL set-up when it is destroyed at exit: a library
// that was never loaded has no modules to unload, and is not loaded for it.
extern "C" void CONF_modules_unload(int all) {
    void *loaded = ::dlopen(corvid::kLibrary, RTLD_NOW | RTLD_NOLOAD);
    if (loaded == nullptr) return;
    ::dlclose(loaded);
    static const auto real = corvid::openssl_function<decltype(&::CONF_modules_unload)>("CONF_modules_unload");
    real(all);
}

CORVID_OPENSSL_FORWARD(long, BIO_ctrl, (BIO *bp, int cmd, long larg, void *parg), (bp, cmd, larg, parg))
CORVID_OPENSSL_FORWARD(size_t, BIO_ctrl_pending, (BIO *b), (b))
CORVID_OPENSSL_FORWARD(int, BIO_free, (BIO *a), (a))
CORVID_OPENSSL_FORWARD(int, BIO_new_bio_pair, (BIO **bio1, size_t writebuf1, BIO **bio2, size_t writebuf2), (bio1, writebuf1, bio2, writebuf2))
CORVID_OPENSSL_FORWARD(int, BIO_read, (BIO *b, void *data, int dlen), (b, data, dlen))
CORVID_OPENSSL_FORWARD(int, BIO_write, (BIO *b, const void *data, int dlen), (b, data, dlen))
CORVID_OPENSSL_FORWARD(void, ERR_clear_error, (void), ())
CORVID_OPENSSL_FORWARD(char *, ERR_error_string, (unsigned long e, char *buf), (e, buf))
CORVID_OPENSSL_FORWARD(unsigned long, ERR_get_error, (void), ())
CORVID_OPENSSL_FORWARD(const char *, ERR_lib_error_string, (unsigned long e), (e))
CORVID_OPENSSL_FORWARD(const char *, ERR_reason_error_string, (unsigned long e), (e))
CORVID_OPENSSL_FORWARD(int, EVP_CIPHER_CTX_ctrl, (EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr), (ctx, type, arg, ptr))
CORVID_OPENSSL_FORWARD(void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX *c), (c))
CORVID_OPENSSL_FORWARD(EVP_CIPHER_CTX *, EVP_CIPHER_CTX_new, (void), ())
CORVID_OPENSSL_FORWARD(int, EVP_DecryptFinal_ex, (EVP_CIPHER_CTX *ctx, unsigned char *outm, int *outl), (ctx, outm, outl))
CORVID_OPENSSL_FORWARD(int, EVP_DecryptInit_ex, (EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl, const unsigned char *key, const unsigned char *iv), (ctx, cipher, impl, key, iv))
CORVID_OPENSSL_FORWARD(int, EVP_DecryptUpdate, (EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl), (ctx, out, outl, in, inl))
CORVID_OPENSSL_FORWARD(int, EVP_Digest, (const void *data, size_t count, unsigned char *md, unsigned int *size, const EVP_MD *type, ENGINE *impl), (data, count, md, size, type, impl))
CORVID_OPENSSL_FORWARD(int, EVP_EncodeBlock, (unsigned char *t, const unsigned char *f, int n), (t, f, n))
CORVID_OPENSSL_FORWARD(int, EVP_EncryptFinal_ex, (EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl), (ctx, out, outl))
CORVID_OPENSSL_FORWARD(int, EVP_EncryptInit_ex, (EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl, const unsigned char *key, const unsigned char *iv), (ctx, cipher, impl, key, iv))
CORVID_OPENSSL_FORWARD(int, EVP_EncryptUpdate, (EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl), (ctx, out, outl, in, inl))
CORVID_OPENSSL_FORWARD(const EVP_CIPHER *, EVP_aes_256_gcm, (void), ())
CORVID_OPENSSL_FORWARD(const EVP_MD *, EVP_sha256, (void), ())
CORVID_OPENSSL_FORWARD(void, OPENSSL_cleanse, (void *ptr, size_t len), (ptr, len))
CORVID_OPENSSL_FORWARD(int, RAND_bytes, (unsigned char *buf, int num), (buf, num))
CORVID_OPENSSL_FORWARD(long, SSL_CTX_ctrl, (SSL_CTX *ctx, int cmd, long larg, void *parg), (ctx, cmd, larg, parg))
CORVID_OPENSSL_FORWARD(void, SSL_CTX_free, (SSL_CTX *ctx), (ctx))
CORVID_OPENSSL_FORWARD(void *, SSL_CTX_get_default_passwd_cb_userdata, (SSL_CTX *ctx), (ctx))
CORVID_OPENSSL_FORWARD(void *, SSL_CTX_get_ex_data, (const SSL_CTX *ssl, int idx), (ssl, idx))
CORVID_OPENSSL_FORWARD(SSL_verify_cb, SSL_CTX_get_verify_callback, (const SSL_CTX *ctx), (ctx))
CORVID_OPENSSL_FORWARD(SSL_CTX *, SSL_CTX_new, (const SSL_METHOD *meth), (meth))
CORVID_OPENSSL_FORWARD(void, SSL_CTX_set_default_passwd_cb_userdata, (SSL_CTX *ctx, void *u), (ctx, u))
CORVID_OPENSSL_FORWARD(int, SSL_CTX_set_default_verify_paths, (SSL_CTX *ctx), (ctx))
CORVID_OPENSSL_FORWARD(int, SSL_CTX_set_ex_data, (SSL_CTX *ssl, int idx, void *data), (ssl, idx, data))
CORVID_OPENSSL_FORWARD(uint64_t, SSL_CTX_set_options, (SSL_CTX *ctx, uint64_t op), (ctx, op))
CORVID_OPENSSL_FORWARD(void, SSL_CTX_set_verify, (SSL_CTX *ctx, int mode, SSL_verify_cb callback), (ctx, mode, callback))
CORVID_OPENSSL_FORWARD(int, SSL_accept, (SSL *ssl), (ssl))
CORVID_OPENSSL_FORWARD(int, SSL_connect, (SSL *ssl), (ssl))
CORVID_OPENSSL_FORWARD(long, SSL_ctrl, (SSL *ssl, int cmd, long larg, void *parg), (ssl, cmd, larg, parg))
CORVID_OPENSSL_FORWARD(void, SSL_free, (SSL *ssl), (ssl))
CORVID_OPENSSL_FORWARD(X509_VERIFY_PARAM *, SSL_get0_param, (SSL *ssl), (ssl))
CORVID_OPENSSL_FORWARD(X509 *, SSL_get1_peer_certificate, (const SSL *s), (s))
CORVID_OPENSSL_FORWARD(int, SSL_get_error, (const SSL *s, int ret_code), (s, ret_code))
CORVID_OPENSSL_FORWARD(void *, SSL_get_ex_data, (const SSL *ssl, int idx), (ssl, idx))
CORVID_OPENSSL_FORWARD(int, SSL_get_ex_data_X509_STORE_CTX_idx, (void), ())
CORVID_OPENSSL_FORWARD(int, SSL_get_shutdown, (const SSL *ssl), (ssl))
CORVID_OPENSSL_FORWARD(SSL_verify_cb, SSL_get_verify_callback, (const SSL *s), (s))
CORVID_OPENSSL_FORWARD(int, SSL_get_verify_mode, (const SSL *s), (s))
CORVID_OPENSSL_FORWARD(long, SSL_get_verify_result, (const SSL *ssl), (ssl))
CORVID_OPENSSL_FORWARD(SSL *, SSL_new, (SSL_CTX *ctx), (ctx))
CORVID_OPENSSL_FORWARD(int, SSL_read, (SSL *ssl, void *buf, int num), (ssl, buf, num))
CORVID_OPENSSL_FORWARD(int, SSL_set1_host, (SSL *s, const char *hostname), (s, hostname))
CORVID_OPENSSL_FORWARD(void, SSL_set_bio, (SSL *s, BIO *rbio, BIO *wbio), (s, rbio, wbio))
CORVID_OPENSSL_FORWARD(int, SSL_set_ex_data, (SSL *ssl, int idx, void *data), (ssl, idx, data))
CORVID_OPENSSL_FORWARD(void, SSL_set_verify, (SSL *s, int mode, SSL_verify_cb callback), (s, mode, callback))
CORVID_OPENSSL_FORWARD(int, SSL_write, (SSL *ssl, const void *buf, int num), (ssl, buf, num))
CORVID_OPENSSL_FORWARD(const SSL_METHOD *, TLS_client_method, (void), ())
CORVID_OPENSSL_FORWARD(const SSL_METHOD *, TLS_method, (void), ())
CORVID_OPENSSL_FORWARD(const SSL_METHOD *, TLS_server_method, (void), ())
CORVID_OPENSSL_FORWARD(X509 *, X509_STORE_CTX_get_current_cert, (const X509_STORE_CTX *ctx), (ctx))
CORVID_OPENSSL_FORWARD(int, X509_STORE_CTX_get_error_depth, (const X509_STORE_CTX *ctx), (ctx))
CORVID_OPENSSL_FORWARD(void *, X509_STORE_CTX_get_ex_data, (const X509_STORE_CTX *ctx, int idx), (ctx, idx))
CORVID_OPENSSL_FORWARD(int, X509_VERIFY_PARAM_set1_ip_asc, (X509_VERIFY_PARAM *param, const char *ipasc), (param, ipasc))
CORVID_OPENSSL_FORWARD(void, X509_VERIFY_PARAM_set_hostflags, (X509_VERIFY_PARAM *param, unsigned int flags), (param, flags))
CORVID_OPENSSL_FORWARD(void, X509_free, (X509 *a), (a))
CORVID_OPENSSL_FORWARD(const char *, X509_verify_cert_error_string, (long n), (n))
CORVID_OPENSSL_FORWARD(int, i2d_X509, (const X509 *a, unsigned char **out), (a, out))
