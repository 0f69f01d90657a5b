// GLib, loaded on first use: the one definition of every GLib function the
// code calls, each of which loads the library on its first call and then
// passes its arguments to the real function.
//
// Why not link GLib: a linked GLib is mapped with PCRE2 by every run of
// every program, its symbols bound and its start-up code run before main,
// although the companion's everyday commands (counts, searches, listings)
// never call it; that was an eighth of a search's whole run. GMime, which
// needs GLib, is loaded on first use too (mime/gmime_library.cpp); once it
// is, the library below is the copy it brought.
//
// The callers include GLib's own header and call the functions by their own
// names; each definition below repeats its declaration, so one that drifts
// from the installed header does not compile. A function newly used anywhere
// needs its line here (the link fails until it has one). Only functions
// with a fixed list of arguments can be forwarded this way: a variadic one
// (g_strdup_printf and the like) has no place in the code.
#include <dlfcn.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>

namespace corvid {
namespace {

// Without GLib no text can be case-folded and no message read: the program
// stops as the system's loader stops a program whose library is missing.
[[noreturn]] void stop_without_glib(const char *what, const char *why) {
    std::fprintf(stderr, "The library libglib-2.0.so.0 %s%s%s\n", what, why ? ": " : "", why ? why : "");
    std::fflush(stderr);
    std::_Exit(127);
}

void *glib_library() {
    // Found by its bare name in the system's library folders, as a linked
    // library is; never unloaded.
    static void *const handle = [] {
        void *h = ::dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) stop_without_glib("could not be loaded", ::dlerror());
        return h;
    }();
    return handle;
}

template <class Fn>
Fn glib_function(const char *name) {
    void *address = ::dlsym(glib_library(), name);
    if (address == nullptr) stop_without_glib("has no", name);
    return reinterpret_cast<Fn>(address);
}

}  // namespace
}  // namespace corvid

// The function's address is looked up once (a thread-safe static), then
// every call is one indirect jump.
#define CORVID_GLIB_FORWARD(ret, name, params, args)                                     \
    extern "C" ret name params {                                                        \
        static const auto real = corvid::glib_function<decltype(&::name)>(#name);       \
        return real args;                                                                \
    }

CORVID_GLIB_FORWARD(gint, g_ascii_strcasecmp, (const gchar *s1, const gchar *s2), (s1, s2))
CORVID_GLIB_FORWARD(gint, g_ascii_strncasecmp, (const gchar *s1, const gchar *s2, gsize n), (s1, s2, n))
CORVID_GLIB_FORWARD(guchar *, g_base64_decode, (const gchar *text, gsize *out_len), (text, out_len))
CORVID_GLIB_FORWARD(gchar *, g_base64_encode, (const guchar *data, gsize len), (data, len))
CORVID_GLIB_FORWARD(gconstpointer, g_bytes_get_data, (GBytes *bytes, gsize *size), (bytes, size))
CORVID_GLIB_FORWARD(void, g_bytes_unref, (GBytes *bytes), (bytes))
CORVID_GLIB_FORWARD(gint64, g_date_time_to_unix, (GDateTime *datetime), (datetime))
CORVID_GLIB_FORWARD(void, g_date_time_unref, (GDateTime *datetime), (datetime))
CORVID_GLIB_FORWARD(void, g_error_free, (GError *error), (error))
CORVID_GLIB_FORWARD(void, g_free, (gpointer mem), (mem))
CORVID_GLIB_FORWARD(gboolean, g_markup_parse_context_end_parse, (GMarkupParseContext *context, GError **error),
                    (context, error))
CORVID_GLIB_FORWARD(void, g_markup_parse_context_free, (GMarkupParseContext *context), (context))
CORVID_GLIB_FORWARD(GMarkupParseContext *, g_markup_parse_context_new,
                    (const GMarkupParser *parser, GMarkupParseFlags flags, gpointer user_data,
                     GDestroyNotify user_data_dnotify),
                    (parser, flags, user_data, user_data_dnotify))
CORVID_GLIB_FORWARD(gboolean, g_markup_parse_context_parse,
                    (GMarkupParseContext *context, const gchar *text, gssize text_len, GError **error),
                    (context, text, text_len, error))
CORVID_GLIB_FORWARD(gboolean, g_unichar_isalnum, (gunichar c), (c))
CORVID_GLIB_FORWARD(gboolean, g_unichar_isspace, (gunichar c), (c))
CORVID_GLIB_FORWARD(GUnicodeType, g_unichar_type, (gunichar c), (c))
CORVID_GLIB_FORWARD(GBytes *, g_uri_unescape_bytes,
                    (const char *escaped_string, gssize length, const char *illegal_characters, GError **error),
                    (escaped_string, length, illegal_characters, error))
CORVID_GLIB_FORWARD(gchar *, g_utf8_strdown, (const gchar *str, gssize len), (str, len))
CORVID_GLIB_FORWARD(gchar *, g_utf8_strup, (const gchar *str, gssize len), (str, len))
