// The HTML template of outgoing mail, the signature it holds, and the HTML and
// plain-text bodies made from the compose editor's text.
//
// The template lives in one process-wide slot behind a mutex: the engine sets
// it from the settings; the builder, the compose window and the preview read
// copies. Every other function here is pure.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace corvid {

// The built-in wrapper used when the template is empty or blank.
extern const std::string_view kMinimalTemplate;

// Replaces the slot's text with a copy of `html`.
void set_html_template(std::string_view html);
// A copy of the slot's text (empty until set).
std::string html_template();

// The compose text as an HTML page made from `templ`: own text in
// {{content}}, a reply's quoted part in {{quote}} when the template has that
// placeholder, the start of the own text in {{preheader}}.
std::string render_html_body(std::string_view templ, std::string_view body);
// The text/plain alternative: the text without style markers, with the
// current template's signature after the own text when it has one.
std::string plain_text_body(std::string_view body);
// Puts `content` into the template at {{content}}, else before </body>
// (any letter case), else at the end.
std::string insert_into_template(std::string_view templ, std::string_view content);
// The compose text as HTML lines; lines starting with ">" as grey quote blocks.
std::string body_text_to_html(std::string_view body);
// Splits a reply or forward into the own text and the quoted part that starts
// at the first quote line or forward header.
std::pair<std::string, std::string> split_quoted_part(std::string_view body);
// The template's signature (the paragraph after "<!--signature-->") as text.
std::string template_signature_text(std::string_view templ);

}  // namespace corvid
