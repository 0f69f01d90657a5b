// The company template. Layout by tables with inline styles, as mail
// programs render them; the preheader is hidden text that list views show.
#include "outgoing/company_template.h"

namespace corvid {

// Supplies the page that render_html_body fills and template_signature_text reads, so its markers
// are part of the code's contract. {{quote}} makes the renderer split off the quoted text, and it
// must sit directly inside a table because its replacement is a complete table row, or nothing.
// {{content}} receives ready HTML, {{preheader}} escaped plain text. The signature comment must
// stand before the signature, which ends at the first closing p tag after it; a second paragraph
// would be missing from the plain-text body. The class rules need !important to override the
// inline styles on narrow or dark screens.
const std::string_view kCompanyTemplate = R"HTML(<!DOCTYPE html>
<html lang="bg" xmlns="http://www.w3.org/1999/xhtml">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="x-apple-disable-message-reformatting">
<meta name="color-scheme" content="light dark">
<meta name="supported-color-schemes" content="light dark">
<title>Rivorovorori</title>
<style>
  body { margin:0; padding:0; width:100% !important; -webkit-text-size-adjust:100%; -ms-text-size-adjust:100%; }
  table { border-collapse:collapse; mso-table-lspace:0pt; mso-table-rspace:0pt; }
  img { border:0; outline:none; text-decoration:none; -ms-interpolation-mode:bicubic; }
  a { color:#FF6B00; }
  .corvid-content p { margin:0 0 12px 0; }
  @media screen and (max-width:620px) {
    .corvid-shell { width:100% !important; }
    .corvid-pad { padding-left:18px !important; padding-right:18px !important; }
    .corvid-signature td { display:block !important; width:100% !important; }
  }
  @media (prefers-color-scheme: dark) {
    .corvid-page { background:#14141c !important; }
    .corvid-card { background:#1d1d28 !important; }
    .corvid-content, .corvid-content div { color:#e6e6ee !important; }
  }
</style>
</head>
<body class="corvid-page" style="margin:0;padding:0;background:#f3f3f6;">
<div style="display:none;font-size:1px;line-height:1px;max-height:0;max-width:0;opacity:0;overflow:hidden;mso-hide:all;">{{preheader}}</div>
<table role="presentation" width="100%" cellpadding="0" cellspacing="0" border="0" class="corvid-page" style="background:#f3f3f6;">
  <tr>
    <td align="center" style="padding:24px 12px;">
      <table role="presentation" width="600" cellpadding="0" cellspacing="0" border="0" class="corvid-shell" style="width:600px;max-width:600px;">
        <tr>
          <td style="height:4px;background:#FF6B00;font-size:0;line-height:0;">&nbsp;</td>
        </tr>
        <tr>
          <td class="corvid-pad" style="background:#13131e;padding:20px 36px;font-family:'Segoe UI',Arial,sans-serif;text-align:right;">
            <div style="font-size:11px;font-weight:bold;letter-spacing:3px;color:#FF6B00;">R I V O R O V O R O R I</div>
            <div style="font-size:10px;color:#555566;">Corvid Mail</div>
          </td>
        </tr>
        <tr>
          <td class="corvid-card corvid-pad" style="background:#ffffff;padding:28px 36px 8px 36px;">
            <table role="presentation" width="100%" cellpadding="0" cellspacing="0" border="0">
              <tr>
                <td class="corvid-content" style="font-family:'Segoe UI',Arial,sans-serif;font-size:14px;line-height:1.6;color:#222222;">
{{content}}
                </td>
              </tr>
            </table>
          </td>
        </tr>
        <tr>
          <td class="corvid-card corvid-pad" style="background:#ffffff;padding:8px 36px 24px 36px;">
            <table role="presentation" width="100%" cellpadding="0" cellspacing="0" border="0" class="corvid-signature">
              <tr>
                <td style="border-top:1px solid #e4e4ea;padding-top:16px;font-family:'Segoe UI',Arial,sans-serif;font-size:13px;line-height:1.5;color:#555566;">
<!--signature--><p style="margin:0;"><b style="color:#222222;">Rivorovorori</b><br>
Corvid Mail<br>
tel.&nbsp;+359&nbsp;2&nbsp;000&nbsp;0000</p>
                </td>
              </tr>
            </table>
          </td>
        </tr>
        <tr>
          <td class="corvid-card corvid-pad" style="background:#ffffff;padding:0 36px 28px 36px;">
            <table role="presentation" width="100%" cellpadding="0" cellspacing="0" border="0">
{{quote}}
            </table>
          </td>
        </tr>
        <tr>
          <td style="padding:16px 36px;font-family:Arial,sans-serif;font-size:11px;line-height:1.5;color:#8a8a9e;text-align:center;">
            This message and any attachments are intended for the addressee only.
            If you received it by mistake, please tell the sender and delete it.
          </td>
        </tr>
      </table>
    </td>
  </tr>
</table>
</body>
</html>)HTML";

}  // namespace corvid
