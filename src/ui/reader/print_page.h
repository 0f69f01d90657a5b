// The print page and the browser copy: a message as an HTML file that the
// user's browser opens, the one to print it, the other to show its HTML
// version. Both run in a real browser, so each head starts with a
// Content-Security-Policy that lets no script of the message run.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "mime/message_view.h"

namespace corvid {

// The print page's policy: only its own print script runs (allowed by its
// SHA-256), pictures only from inside the message, no remote style sheet.
inline constexpr std::string_view kPrintPagePolicy =
    "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:; "
    "script-src 'sha256-8UIUAuIdPqhicaAtMhPXbnBNCGBLYwp9LdDkhrWt3K4='; base-uri 'none'; form-action 'none'";
// The script that opens the print dialog once the page has loaded.
inline constexpr std::string_view kPrintScript = "window.onload=function(){window.print()}";
// The browser copy's policy: remote pictures and styles load, nothing runs.
inline constexpr std::string_view kBrowserCopyPolicy =
    "script-src 'none'; object-src 'none'; frame-src 'none'; form-action 'none'; base-uri 'none'";

// The print page of a message; `date_text` is its shown date.
std::string print_page_html(const MessageView &view, std::string_view date_text);
// The browser copy of a message's HTML version.
std::string browser_copy_html(const MessageView &view);

// Where both pages are written: the sub-folder "print" or "view" of
// browser_files_root(), the file named after the message id.
Result<std::filesystem::path> write_print_page(const MessageView &view, std::string_view date_text);
Result<std::filesystem::path> write_browser_copy(const MessageView &view);

}  // namespace corvid
