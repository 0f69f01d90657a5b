// The letters of an avatar, shared by the window's avatars and the desktop pop-up.
#include "base/avatar_initials.h"

#include <glib.h>

#include "base/utf8.h"

namespace corvid {

std::string avatar_initials(std::string_view name, std::string_view address) {
    std::string_view source = name;
    const auto blank = [](char32_t c) { return g_unichar_isspace(c) != 0; };
    bool only_blank = true;
    for (size_t i = 0; i < name.size();)
        if (!blank(utf8_next(name, i))) only_blank = false;
    if (only_blank) source = address.substr(0, address.find('@'));
    std::string out;
    int taken = 0;
    bool at_start = true;
    for (size_t i = 0; i < source.size() && taken < 2;) {
        const char32_t c = utf8_next(source, i);
        if (blank(c) || c == '-' || c == '.' || c == '_') {
            at_start = true;
            continue;
        }
        if (at_start) {
            at_start = false;
            if (!g_unichar_isalnum(c)) {
                // A piece whose first character is no letter or digit is dropped whole.
                while (i < source.size()) {
                    size_t j = i;
                    const char32_t n = utf8_next(source, j);
                    if (blank(n) || n == '-' || n == '.' || n == '_') break;
                    i = j;
                }
                continue;
            }
            // Full upper-casing: one character may become several ("ß" -> "SS").
            std::string one;
            utf8_append(one, c);
            char *up = g_utf8_strup(one.c_str(), static_cast<gssize>(one.size()));
            out += up;
            g_free(up);
            ++taken;
        }
    }
    return out.empty() ? "?" : out;
}

}  // namespace corvid
