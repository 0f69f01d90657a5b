// Unicode lower-casing through GLib's case tables.
#include "net/unicode_case.h"

#include <glib.h>

#include "base/utf8.h"

namespace corvid {

std::string unicode_lower(std::string_view text) {
    const std::string valid = sanitize_utf8(text);
    gchar *lower = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
    if (!lower) return valid;
    std::string out(lower);
    g_free(lower);
    return out;
}

}  // namespace corvid
