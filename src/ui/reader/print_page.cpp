// The two pages and where they are written.
#include "ui/reader/print_page.h"

#include "base/text.h"
#include "platform/safe_files.h"
#include "ui/reader/html_sanitizer.h"
#include "ui/reader/message_page.h"

namespace corvid {
namespace {

// "data-" put in front of every `attribute` (such as src=" followed by
// "http"), left to right, so the browser does not fetch the picture.
std::string prefix_each(std::string text, std::string_view pattern) {
    std::string out;
    out.reserve(text.size() + 64);
    size_t from = 0;
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + pattern.size())) {
        out.append(text, from, at - from);
        out += "data-";
        from = at;
    }
    out.append(text, from, std::string::npos);
    return out;
}

std::string policy_meta(std::string_view policy) {
    // The policy goes in unescaped, so it must hold no double quotation mark; both policies quote
    // their sources with single ones.
    std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    meta += policy;
    meta += "\">";
    return meta;
}

// Message 42 gives "42.html" for both kinds of page; the "print" and "view" sub-folders keep the
// two apart.
std::string file_name(const MessageView &view) { return std::to_string(view.id) + ".html"; }

}  // namespace

std::string print_page_html(const MessageView &view, std::string_view date_text) {
    std::string body;
    if (view.has_html) {
        // One pass for each quoting style, after the sanitizer so that they work on its final
        // markup.
        body = prefix_each(prefix_each(sanitize_html(view.html), "src=\"http"), "src='http");
    } else {
        body = "<pre style=\"white-space:pre-wrap;font-family:Segoe UI,Arial\">" + html_escape_text(view.text) +
               "</pre>";
    }
    const std::string subject = html_escape_text(view.subject);
    std::string page = "<!DOCTYPE html><html><head>";
    // A policy in a meta element governs only what follows it, so it comes before the title, the
    // styles and the message.
    page += policy_meta(kPrintPagePolicy);
    page += "<meta charset=\"utf-8\"><title>";
    page += subject;
    page += "</title><style>body{font-family:Segoe UI,Arial;margin:24px} .h td{padding:2px 8px 2px 0;color:#333} "
            "hr{border:0;border-top:2px solid #FF7900}</style></head><body><h2>";
    page += subject;
    page += "</h2><table class=\"h\"><tr><td>";
    page += tr("От:", "From:");
    page += "</td><td>";
    page += html_escape_text(view.from);
    page += "</td></tr><tr><td>";
    page += tr("До:", "To:");
    page += "</td><td>";
    page += html_escape_text(view.to);
    page += "</td></tr><tr><td>";
    page += tr("Дата:", "Date:");
    page += "</td><td>";
    // Inserted without escaping, unlike the sender and recipients, so the caller passes text free
    // of markup.
    page += date_text;
    page += "</td></tr></table><hr>";
    page += body;
    page += "<script>";
    // The policy's hash covers the exact text between the script tags. Even a line break added
    // around it would keep the print dialog from opening.
    page += kPrintScript;
    page += "</script></body></html>";
    return page;
}

std::string browser_copy_html(const MessageView &view) {
    std::string page = "<!DOCTYPE html>";
    page += policy_meta(kBrowserCopyPolicy);
    page += "<meta charset=\"utf-8\"><title>";
    page += html_escape_text(view.subject);
    page += "</title>";
    // Pictures keep their src here, unlike on the print page. The HTML parser supplies the html,
    // head and body elements that are not written out.
    page += sanitize_html(view.html);
    return page;
}

Result<std::filesystem::path> write_print_page(const MessageView &view, std::string_view date_text) {
    return write_private_file(browser_files_root(), "print", file_name(view), print_page_html(view, date_text));
}

Result<std::filesystem::path> write_browser_copy(const MessageView &view) {
    return write_private_file(browser_files_root(), "view", file_name(view), browser_copy_html(view));
}

}  // namespace corvid
