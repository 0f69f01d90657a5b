// Fetching autoconfiguration documents over HTTPS with libcurl, and the
// request addresses they come from. libcurl is loaded when the first
// client is made, so that the programs start without it and its many
// dependencies (most runs never look up a server's settings).
#include <curl/curl.h>

#include <mutex>

#include "autoconfig/autoconfig.h"
#include "base/utf8.h"
#include "platform/shared_library.h"

namespace corvid {
namespace {

std::mutex g_hook_mutex;
std::string g_ca_file;

std::string ca_file_hook() {
    std::lock_guard lock(g_hook_mutex);
    return g_ca_file;
}

// Percent-encodes everything but the unreserved characters of RFC 3986.
std::string url_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

// The few libcurl calls the client makes, bound when libcurl is loaded.
struct CurlApi {
    CURLcode (*global_init)(long flags) = nullptr;
    CURL *(*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL *, CURLoption, ...) = nullptr;
    CURLcode (*easy_perform)(CURL *) = nullptr;
    CURLcode (*easy_getinfo)(CURL *, CURLINFO, ...) = nullptr;
    void (*easy_cleanup)(CURL *) = nullptr;
    const char *(*easy_strerror)(CURLcode) = nullptr;
};

// The library's file name for the ABI of the headers we build against.
constexpr const char *kCurlLibrary = "libcurl.so.4";

Result<CurlApi> load_curl() {
    CORVID_TRY(const SharedLibrary lib, SharedLibrary::load(kCurlLibrary));
    CurlApi api;
    CORVID_TRY_VOID(lib.bind(api.global_init, "curl_global_init"));
    CORVID_TRY_VOID(lib.bind(api.easy_init, "curl_easy_init"));
    CORVID_TRY_VOID(lib.bind(api.easy_setopt, "curl_easy_setopt"));
    CORVID_TRY_VOID(lib.bind(api.easy_perform, "curl_easy_perform"));
    CORVID_TRY_VOID(lib.bind(api.easy_getinfo, "curl_easy_getinfo"));
    CORVID_TRY_VOID(lib.bind(api.easy_cleanup, "curl_easy_cleanup"));
    CORVID_TRY_VOID(lib.bind(api.easy_strerror, "curl_easy_strerror"));
    // Once per process, before any handle is made.
    const CURLcode global = api.global_init(CURL_GLOBAL_DEFAULT);
    if (global != CURLE_OK) return fail(ErrorKind::other, api.easy_strerror(global));
    return api;
}

// libcurl, loaded and initialised once, on the first call.
const Result<CurlApi> &curl_api() {
    static const Result<CurlApi> api = load_curl();
    return api;
}

bool is_label_char(char32_t cp) {
    if (cp < 0x80) {
        return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '-';
    }
    return cp >= 0xA0 && cp != 0xFFFD && !is_unicode_space(cp);
}

}  // namespace

bool is_valid_host_name(std::string_view name) {
    if (name.empty() || name.size() > 253 || !is_valid_utf8(name)) return false;
    size_t start = 0;
    while (true) {
        const size_t dot = name.find('.', start);
        const std::string_view label = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (size_t pos = 0; pos < label.size();) {
            if (!is_label_char(utf8_next(label, pos))) return false;
        }
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

std::string autoconfig_host_url(std::string_view domain, std::string_view address) {
    return "https://autoconfig." + std::string(domain) + "/mail/config-v1.1.xml?emailaddress=" + url_encode(address);
}

std::string well_known_url(std::string_view domain, std::string_view address) {
    return "https://" + std::string(domain) + "/.well-known/autoconfig/mail/config-v1.1.xml?emailaddress=" +
           url_encode(address);
}

std::string ispdb_url(std::string_view domain) {
    return "https://" + std::string(kIspdbHost) + "/v1.1/" + url_encode(domain);
}

struct HttpClient::Impl {
    const CurlApi *curl = nullptr;
    CURL *handle = nullptr;
    std::string body;
    HttpOptions options;
    ~Impl() {
        if (handle != nullptr) curl->easy_cleanup(handle);
    }
};

namespace {

size_t on_body(char *data, size_t size, size_t count, void *user) {
    auto *impl = static_cast<HttpClient::Impl *>(user);
    const size_t n = size * count;
    long code = 0;
    impl->curl->easy_getinfo(impl->handle, CURLINFO_RESPONSE_CODE, &code);
    // The body of a redirect that is being followed is not the document.
    if (code >= 300 && code < 400) return n;
    // Any other non-2xx answer, or a body past the cap, ends the transfer.
    if (code < 200 || code >= 300) return 0;
    if (impl->body.size() + n > impl->options.max_body) return 0;
    if (impl->options.keep_going && !impl->options.keep_going(n)) return 0;
    impl->body.append(data, n);
    return n;
}

// Polled by libcurl while the transfer runs, also while the peer is silent.
int on_progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto *impl = static_cast<const HttpClient::Impl *>(user);
    return impl->options.keep_going && !impl->options.keep_going(0) ? 1 : 0;
}

}  // namespace

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient &&) noexcept = default;
HttpClient &HttpClient::operator=(HttpClient &&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient> HttpClient::create(HttpOptions options) {
    const Result<CurlApi> &loaded = curl_api();
    if (!loaded) return fail(loaded.kind(), loaded.error());
    const CurlApi &curl = *loaded;
    auto impl = std::make_unique<Impl>();
    impl->curl = &curl;
    impl->options = std::move(options);
    const HttpOptions &o = impl->options;
    impl->handle = curl.easy_init();
    if (impl->handle == nullptr) return fail(ErrorKind::other, curl.easy_strerror(CURLE_FAILED_INIT));
    CURL *h = impl->handle;
    CURLcode rc = CURLE_OK;
    auto set = [&rc](CURLcode r) {
        if (rc == CURLE_OK) rc = r;
    };
    set(curl.easy_setopt(h, CURLOPT_USERAGENT, "Corvid Mail Rivorovorori"));
    set(curl.easy_setopt(h, CURLOPT_TIMEOUT_MS, o.limit_ms));
    set(curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    const char *const protocols = o.plain_http ? "http,https" : "https";
    set(curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols));
    set(curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
    set(curl.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols));
    set(curl.easy_setopt(h, CURLOPT_MAXREDIRS, kAutoconfigMaxRedirects));
    set(curl.easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(o.max_body)));
    set(curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body));
    set(curl.easy_setopt(h, CURLOPT_WRITEDATA, impl.get()));
    // No cookie engine is ever switched on and no Referer is set: a fetch
    // tells the server nothing beyond the address it asks for.
    if (o.keep_going) {
        set(curl.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress));
        set(curl.easy_setopt(h, CURLOPT_XFERINFODATA, impl.get()));
        set(curl.easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
    }
    if (const std::string ca = ca_file_hook(); !ca.empty()) {
        set(curl.easy_setopt(h, CURLOPT_CAINFO, ca.c_str()));
        set(curl.easy_setopt(h, CURLOPT_CAPATH, nullptr));
    }
    if (rc != CURLE_OK) return fail(ErrorKind::other, curl.easy_strerror(rc));
    return HttpClient(std::move(impl));
}

std::optional<std::string> HttpClient::get(const std::string &url) {
    if (!impl_ || url.find('\0') != std::string::npos) return std::nullopt;
    impl_->body.clear();
    const CurlApi &curl = *impl_->curl;
    if (curl.easy_setopt(impl_->handle, CURLOPT_URL, url.c_str()) != CURLE_OK) return std::nullopt;
    if (curl.easy_perform(impl_->handle) != CURLE_OK) return std::nullopt;
    long code = 0;
    curl.easy_getinfo(impl_->handle, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || code >= 300) return std::nullopt;
    return std::move(impl_->body);
}

std::optional<std::string> fetch_autoconfig_document(HttpClient &client, const std::string &url) {
    std::optional<std::string> body = client.get(url);
    if (!body) return std::nullopt;
    std::string text = sanitize_utf8(*body);
    if (text.find("clientConfig") == std::string::npos) return std::nullopt;
    return text;
}

namespace testing_hooks {
void set_http_ca_file(std::string path) {
    std::lock_guard lock(g_hook_mutex);
    g_ca_file = std::move(path);
}
}  // namespace testing_hooks

}  // namespace corvid
