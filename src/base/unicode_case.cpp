// Unicode lower-casing through GLib's case tables.
#include "base/unicode_case.h"

#include <glib.h>

#include "base/utf8.h"

namespace corvid {

std::string unicode_lower(std::string_view text) {
    const std::string valid = sanitize_utf8(text);
    std::string out;
    out.reserve(valid.size());
    // GLib works on NUL-terminated results, so each stretch between NUL bytes
    // is lower-cased on its own and the NUL bytes are kept.
    size_t start = 0;
    while (start <= valid.size()) {
        size_t end = valid.find('\0', start);
        if (end == std::string::npos) end = valid.size();
        if (end > start) {
            gchar *lower = g_utf8_strdown(valid.data() + start, static_cast<gssize>(end - start));
            if (lower) out += lower;
            g_free(lower);
        }
        if (end == valid.size()) break;
        out.push_back('\0');
        start = end + 1;
    }
    return out;
}

}  // namespace corvid
