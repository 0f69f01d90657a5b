// Unicode lower-casing through GLib's case tables.
#include "autoconfig/unicode_case.h"

#include <glib.h>

#include "base/utf8.h"

namespace corvid {

// Repairs the text to valid UTF-8 before GLib lower-cases it, and returns the repaired text
// unchanged if GLib gives null.
std::string lower_unicode(std::string_view text) {
    const std::string valid = sanitize_utf8(text);
    gchar *lowered = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
    if (lowered == nullptr) return valid;
    std::string out(lowered);
    g_free(lowered);
    return out;
}

}  // namespace corvid
