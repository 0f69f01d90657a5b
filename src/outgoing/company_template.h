// The built-in company template of outgoing mail: a complete HTML page with
// every placeholder of the template (preheader, content, signature, quote).
// The engine stores it into a blank template setting for accounts of the
// company's domain; the companion's template command selects it as "corvid".
#pragma once

#include <string_view>

namespace corvid {

// The mail domain whose accounts get the company template at first start.
inline constexpr std::string_view kCompanyDomain = "rivorovorori.bg";

// The template text.
extern const std::string_view kCompanyTemplate;
// The company's accent colour as the template writes it; the built-in
// minimal template does not use it, so it tells the two apart.
inline constexpr std::string_view kCompanyTemplateColour = "#FF6B00";

}  // namespace corvid
