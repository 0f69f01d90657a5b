// The account editor's body, its per-frame rules and actions, and the
// certificate box.
#include "ui/dialogs/account_editor.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "base/text.h"
#include "base/utf8.h"
#include "ui/app/notices.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/text_field.h"
#include "ui/kit/theme.h"

namespace corvid {
namespace {

constexpr Rgba kSuccessGreen{61, 184, 107, 255};
constexpr std::string_view kGooglePasswordsPage = "https://myaccount.google.com/apppasswords";
constexpr std::string_view kGoogleTwoStepPage = "https://myaccount.google.com/signinoptions/twosv";

// The text after the last "@"; the whole text without one.
std::string_view after_at(std::string_view email) {
    const size_t at = email.rfind('@');
    return at == std::string_view::npos ? email : email.substr(at + 1);
}

template <size_t N>
bool one_of(std::string_view domain, const std::array<std::string_view, N> &list) {
    // The match is exact, so callers lower-case the domain first, and a subdomain of a listed
    // domain does not count.
    return std::find(list.begin(), list.end(), domain) != list.end();
}

// The consumer mail domains of the providers with app passwords or their own sign-in.
constexpr std::array<std::string_view, 2> kGoogle = {"gmail.com", "googlemail.com"};
constexpr std::array<std::string_view, 1> kYahoo = {"yahoo.com"};
constexpr std::array<std::string_view, 3> kApple = {"icloud.com", "me.com", "mac.com"};
constexpr std::array<std::string_view, 4> kMicrosoft = {"outlook.com", "hotmail.com", "live.com", "msn.com"};

// Works by code point rather than by byte, so blanks beyond ASCII go as well: "abcd efgh" becomes
// "abcdefgh".
std::string remove_spaces(std::string_view text) {
    std::string out;
    for (size_t pos = 0; pos < text.size();) {
        const char32_t cp = utf8_next(text, pos);
        if (!is_unicode_space(cp)) utf8_append(out, cp);
    }
    return out;
}

// A label in the grid's first column.
void row_label(std::string_view label) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    text_label(label);
    // Leaves the layout in the second column, so the widget the caller draws next stands beside
    // its label.
    ImGui::TableNextColumn();
}

void port_field(const char *id, uint16_t &port) {
    std::string text = std::to_string(port);
    TextFieldOptions o;
    o.width = 50;
    // Text that is no valid port, such as an emptied field, leaves the stored port as it was.
    if (text_field(id, text, o))
        if (auto p = parse_port(text)) port = *p;
}

// The security choice of one server; a change sets that server's usual port.
void security_combo(const char *id, Security &security, uint16_t &port, bool incoming, AccountKind kind) {
    const std::array<std::string, 3> names = {"SSL/TLS", "STARTTLS", tr("Без криптиране", "None")};
    // Runs parallel to the names above: the position found here indexes them directly, so both
    // arrays must keep the same order and cover each Security value in use.
    const std::array<Security, 3> values = {Security::Tls, Security::StartTls, Security::None};
    const size_t current = static_cast<size_t>(std::find(values.begin(), values.end(), security) - values.begin());
    // Taken before BeginCombo because an open combo makes its popup the current window. The name
    // is drawn over the empty preview afterwards and has to land in the outer window, at the
    // combo's own position.
    ImDrawList *host = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    ImGui::SetNextItemWidth(130);
    const bool open = ImGui::BeginCombo(id, "");
    // No App is passed in, so the theme is told from the window background: a red component below
    // 0.5 counts as dark.
    draw_text(host, nullptr, 0, ImVec2(at.x + pad.x, at.y + pad.y), palette(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f).text,
              names[current]);
    // EndCombo may be called only when BeginCombo returned true, so a closed combo leaves here.
    if (!open) return;
    for (size_t i = 0; i < names.size(); ++i) {
        // The rows share one widget id, so the index on the id stack is what tells them apart.
        ImGui::PushID(static_cast<int>(i));
        // Picking the current choice again changes nothing, which keeps a port typed by hand.
        if (ImGui::Selectable("##security", i == current) && i != current) {
            security = values[i];
            port = usual_port(incoming, kind, security);
        }
        draw_text(ImGui::GetWindowDrawList(), nullptr, 0, ImGui::GetItemRectMin(),
                  palette(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f).text, names[i]);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void password_row(App &app, AccountEditorState &ed) {
    Account &a = *ed.account;
    // One key for every editor: the choice carries over to the next account.
    ImGuiStorage *memory = ImGui::GetStateStorage();
    const ImGuiID eye_key = ImGui::GetID("password-shown");
    const bool shown = memory->GetBool(eye_key, false);
    TextFieldOptions o;
    o.width = 214;
    o.flags = shown ? 0 : ImGuiInputTextFlags_Password;
    // An existing account may leave this field empty; run_editor_frame insists on a password just
    // for a new one.
    const std::string hint = ed.is_new ? tr("постави паролата (Ctrl+V или бутона →)",
                                            "paste the password (Ctrl+V or the button →)")
                                       : tr("(непроменена)", "(unchanged)");
    o.hint = hint;
    text_field("##password", a.password, o);
    ImGui::SameLine();
    // The switch is stored after the field has been drawn, so it shows from the next frame.
    if (icon_button("##password-eye", shown ? 0xED1A : 0xE7B3, "", true)) memory->SetBool(eye_key, !shown);
    hover_text(shown ? tr("Скрий паролата", "Hide the password") : tr("Покажи паролата", "Show the password"));
    ImGui::SameLine();
    // The button is drawn even when no clipboard reader is set; a click then does nothing.
    if (text_button("##password-paste", tr("Постави", "Paste")) && app.read_clipboard_text) {
        if (auto text = app.read_clipboard_text()) {
            // Trimming drops a line break copied along with the password. Blanks inside it stay
            // for now; run_editor_frame removes them for the providers that show app passwords in
            // groups.
            a.password = std::string(trim_unicode(*text));
            // A message about an empty password would no longer fit once something has been
            // pasted.
            ed.status_text.clear();
        }
    }
    hover_text(tr("Взема паролата от клипборда (копираната от Google)",
                  "Takes the password from the clipboard (the one copied from Google)"));
}

void certificate_box(const App &app, AccountEditorState &ed, EditorAction &action) {
    // A copy, because both buttons below reset the editor's certificate while the box is still
    // being drawn.
    const CertInfo cert = *ed.certificate;
    Account &a = *ed.account;
    // Also a copy: use_certificate_host overwrites the account's host names while it still
    // compares them with this one.
    const std::string host = ed.certificate_incoming ? a.in_host : a.out_host;
    const Palette &p = palette(app.settings.dark);
    // The frame is painted behind its contents once their height is known.
    ImDrawList *draw = ImGui::GetWindowDrawList();
    draw->ChannelsSplit(2);
    // The contents go to the upper channel first; the background follows in channel 0, which the
    // merge places beneath them.
    draw->ChannelsSetCurrent(1);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // The box keeps at least 520 pixels in a narrow window. The texts wrap at 20 less, which
    // leaves 10 on each side.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 520.f);
    ImGui::SetCursorScreenPos(ImVec2(top.x + 10, top.y + 10));
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(top.x + width - 10);
    text_label(dialog_title(0xE83D, tr("Сертификатът не е за този сървър", "The certificate is not for this server")),
               font_family(FontFamily::Bold));
    std::string names;
    for (const auto &n : cert.names) names += (names.empty() ? "" : ", ") + n;
    // A certificate that lists no names still gives a complete sentence.
    if (names.empty()) names = "?";
    wrapped_label(tr("Сървърът", "The server") + " " + host + " — " +
                      tr("представя сертификат, издаден за", "presents a certificate issued for") + " " + names + ".",
                  nullptr, 0, nullptr, width - 20);
    wrapped_label(fingerprint_line(cert.fingerprint), nullptr, 0, &p.muted, width - 20);
    // A certificate with nothing but wildcard or dotless names offers no host to switch to, so
    // accepting it is then the one button in the box.
    if (auto name = recommended_host(cert)) {
        if (accent_button("##cert-use", tr("Използвай", "Use") + " " + *name)) action = use_certificate_host(ed, host, *name);
        hover_text(tr("Препоръчително: връзката остава напълно проверена",
                      "Recommended: the connection stays fully verified"));
        ImGui::SameLine();
    }
    if (text_button("##cert-accept", tr("Приеми този сертификат", "Accept this certificate")))
        action = accept_certificate(ed);
    hover_text(tr("Само този точен сертификат (по отпечатък) ще се приема за акаунта",
                  "Only this exact certificate (by fingerprint) will be accepted for the account"));
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    // The item rectangle is that of the group just ended, so this must directly follow EndGroup.
    // The 10 added matches the margin at the top.
    const float bottom = ImGui::GetItemRectMax().y + 10;
    draw->ChannelsSetCurrent(0);
    draw->AddRectFilled(top, ImVec2(top.x + width, bottom), ImGui::GetColorU32(ImGuiCol_FrameBg), 6);
    draw->ChannelsMerge();
    ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
    // Moving the cursor alone does not enlarge the window's content area; this empty item makes
    // the layout count the bottom margin and adds a small gap.
    ImGui::Dummy(ImVec2(width, 4));
}

void accepted_certificate_note(const App &app, std::string &cert_pin) {
    const Palette &p = palette(app.settings.dark);
    ImGui::AlignTextToFramePadding();
    text_label(utf8_of(0xE83D) + " " + tr("Има приет сертификат за този акаунт.",
                                            "An accepted certificate is stored for this account."),
               nullptr, 0, &p.muted);
    ImGui::SameLine();
    // Clears the whole list, which may hold several fingerprints, in the editor's copy of the
    // account. The change reaches the engine when the account is tested or saved.
    if (text_button("##cert-remove", tr("Премахни", "Remove"))) cert_pin.clear();
}

// The status line texts that a test without a password gives.
std::string empty_password_text(std::string_view email) {
    if (is_google_address(email))
        return tr("Полето „Парола“ е празно. Копирай паролата за приложения от страницата на Google и натисни "
                  "„Постави“ до полето (или Ctrl+V в него).",
                  "The Password field is empty. Copy the app password from Google's page and click \"Paste\" next "
                  "to the field (or Ctrl+V in it).");
    return tr("Полето „Парола“ е празно.", "The Password field is empty.");
}

// Stores the editor's account; a failure keeps the editor open with the reason.
void save_account(App &app, AccountEditorState &ed, std::string_view saved_text) {
    auto saved = app.engine->update_account(*ed.account);
    if (!saved.ok()) {
        ed.status_text = saved.error();
        ed.status_is_error = true;
        // Withdraws the wish to save, so it does not carry over to a later test.
        ed.save_after_test = false;
        push_toast_text(app, saved.error(), true);
        return;
    }
    // This closes the editor, which is open while an account is set. References to that account,
    // such as the one run_editor_frame holds, must not be used afterwards.
    ed.account.reset();
    push_toast_text(app, saved_text, false);
    app.collapsed_accounts.erase(saved.value());
}

}  // namespace

// [SECTION] form rules
std::optional<uint16_t> parse_port(std::string_view text) {
    // One leading plus sign is accepted, so "+993" gives 993, while "++993" fails at the digit
    // check.
    if (text.starts_with('+')) text.remove_prefix(1);
    // At most five digits keep the sum at 99999 or below, so it cannot overflow before the range
    // check. Leading zeros count towards the five: "00993" passes and "000993" does not.
    if (text.empty() || text.size() > 5) return std::nullopt;
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    // Catches the five-digit numbers that do not fit 16 bits, such as 70000, before the cast would
    // cut them down.
    if (v > 65535) return std::nullopt;
    return static_cast<uint16_t>(v);
}

uint16_t usual_port(bool incoming, AccountKind kind, Security security) {
    // The account kind plays no part for the outgoing server, since both kinds send by SMTP.
    if (!incoming) return security == Security::Tls ? 465 : security == Security::StartTls ? 587 : 25;
    // STARTTLS begins as a plain connection and is then upgraded, so it shares port 110 with no
    // encryption, as it shares 143 for IMAP below.
    if (kind == AccountKind::Pop3) return security == Security::Tls ? 995 : 110;
    return security == Security::Tls ? 993 : 143;
}

std::string provider_note(std::string_view email) {
    // The provider lists have no domain in common, so the order of the tests does not matter. Any
    // other domain gives an empty text, and account_editor then draws no note.
    const std::string domain = ascii_lower(after_at(email));
    if (one_of(domain, kApple) || one_of(domain, kYahoo))
        return tr("Този доставчик изисква парола за приложения, създадена в настройките на акаунта ти.",
                  "This provider requires an app-specific password created in your account settings.");
    if (one_of(domain, kMicrosoft))
        return "Outlook.com " +
               tr("вече изисква вход с Microsoft (OAuth 2.0) за IMAP — с обикновена парола връзката може да бъде "
                  "отказана. OAuth за Microsoft идва в следваща версия.",
                  "requires Microsoft sign-in (OAuth 2.0) for IMAP — a plain password may be rejected. Microsoft "
                  "OAuth is coming in a later version.");
    if (one_of(domain, kGoogle))
        return tr("Gmail не приема обикновената парола в пощенски програми — в „Парола“ постави парола за приложения "
                  "(бутона отдолу). Изисква включена двустепенна проверка.",
                  "Gmail does not accept your normal password in mail apps — put an App Password in the Password "
                  "field (button below). Requires 2-Step Verification.");
    return {};
}

// Decides whether run_editor_frame may take blanks out of the password. For other providers a
// blank can be a real part of the password, so it has to stay.
bool app_password_in_groups(std::string_view email) {
    const std::string domain = ascii_lower(trim_unicode(after_at(email)));
    return one_of(domain, kGoogle) || one_of(domain, kYahoo) || one_of(domain, kApple);
}

void manual_setup(AccountEditorState &ed) {
    ed.details_shown = true;
    Account &a = *ed.account;
    const size_t at = a.email.rfind('@');
    // Without an "@" the whole text counts as the domain.
    const std::string domain = at == std::string::npos ? a.email : a.email.substr(at + 1);
    if (a.in_host.empty() && !domain.empty()) {
        a.in_host = "imap." + domain;
        a.out_host = "smtp." + domain;
    }
}

// [SECTION] certificate trust
std::optional<std::string> recommended_host(const CertInfo &cert) {
    // The first usable name wins. A wildcard is a pattern and no host to connect to, so from
    // "*.example.com" and "mail.example.com" the second is returned.
    for (const auto &n : cert.names)
        if (!n.starts_with('*') && n.find('.') != std::string::npos) return n;
    return std::nullopt;
}

std::string fingerprint_line(std::string_view fingerprint) {
    std::string out = "SHA-256: ";
    // Takes two digits at a time, so "a1b2c3" ends as "a1:b2:c3". A leftover single digit would
    // stand alone, as substr stops at the end.
    for (size_t i = 0; i < fingerprint.size(); i += 2) {
        if (i > 0) out += ':';
        out += fingerprint.substr(i, 2);
    }
    return out;
}

EditorAction use_certificate_host(AccountEditorState &ed, std::string_view host, const std::string &name) {
    Account &a = *ed.account;
    // One server may handle both directions, so both host names are compared, ignoring case. The
    // host passed in must not be a view of either field, because the first assignment would change
    // it before the second comparison.
    if (iequals_ascii(a.in_host, host)) a.in_host = name;
    if (iequals_ascii(a.out_host, host)) a.out_host = name;
    ed.certificate.reset();
    // The accepted fingerprints stay untouched here. A new account goes on to be saved if the test
    // passes; an existing one is just tested.
    return ed.is_new ? EditorAction::TestAndSave : EditorAction::Test;
}

EditorAction accept_certificate(AccountEditorState &ed) {
    Account &a = *ed.account;
    // A reference into the certificate, so it must be used before the reset below.
    const std::string &fp = ed.certificate->fingerprint;
    // The field is a list of fingerprints separated by blanks. A fingerprint already in it is not
    // added twice, and trimming removes the leading blank that joining to an empty list produces.
    if (!contains_word_ignore_case(a.cert_pin, fp)) a.cert_pin = std::string(trim_unicode(a.cert_pin + " " + fp));
    ed.certificate.reset();
    // Accepting leads to a test without saving, even for a new account; the user then saves with a
    // separate button.
    return EditorAction::Test;
}

// [SECTION] the window
EditorAction account_editor(App &app, AccountEditorState &ed) {
    // The buttons report what was asked for, and run_editor_frame carries it out. The body
    // therefore never closes the editor while it is still drawing from the account.
    EditorAction action = EditorAction::None;
    // The caller must make sure that an account is set, as this is not checked here.
    Account &a = *ed.account;
    const Palette &p = palette(app.settings.dark);
    ImFont *bold = font_family(FontFamily::Bold);
    // 1: the grid.
    if (ImGui::BeginTable("##account-grid", 2, ImGuiTableFlags_SizingFixedFit)) {
        TextFieldOptions wide;
        wide.width = 330;
        row_label(tr("Имейл адрес", "Email address"));
        wide.hint = "ime@example.com";
        text_field("##email", a.email, wide);
        row_label(tr("Парола", "Password"));
        password_row(app, ed);
        row_label(tr("Вашето име", "Your name"));
        const std::string name_hint = tr("Име, което получателите виждат", "Name recipients see");
        wide.hint = name_hint;
        text_field("##display-name", a.display_name, wide);
        if (ed.details_shown) {
            row_label(tr("Име на акаунта", "Account name"));
            // The hint shows the name an empty field ends up with, since run_editor_frame fills in
            // the address.
            wide.hint = a.email;
            text_field("##account-name", a.name, wide);
        }
        ImGui::EndTable();
    }
    // 2: the provider's note.
    if (const std::string note = provider_note(a.email); !note.empty()) wrapped_label(note, nullptr, 0, &kAccent);
    // 3: Google's app-password help.
    if (is_google_address(a.email)) {
        // The button comes first in the condition so that it is drawn even when no function for
        // opening pages is set.
        if (accent_button("##google-app-password", tr("Създай парола за приложения", "Create an app password")) &&
            app.open_url)
            app.open_url(std::string(kGooglePasswordsPage));
        hover_text(std::string(kGooglePasswordsPage));
        ImGui::SameLine();
        if (text_button("##google-two-step", tr("Включи двустепенната проверка", "Turn on 2-Step Verification")) &&
            app.open_url)
            app.open_url(std::string(kGoogleTwoStepPage));
        hover_text(tr("Без нея Google не позволява пароли за приложения", "Google allows app passwords only with it"));
    }
    // 4: the servers.
    if (ed.details_shown) {
        ImGui::Spacing();
        text_label(tr("Входящ сървър", "Incoming server"), bold);
        if (ImGui::RadioButton("##imap", a.kind == AccountKind::Imap)) a.kind = AccountKind::Imap;
        ImGui::SameLine();
        text_label("IMAP");
        ImGui::SameLine();
        if (ImGui::RadioButton("##pop3", a.kind == AccountKind::Pop3)) a.kind = AccountKind::Pop3;
        ImGui::SameLine();
        text_label("POP3");
        TextFieldOptions host;
        host.width = 250;
        host.hint = "imap.example.com";
        text_field("##in-host", a.in_host, host);
        ImGui::SameLine();
        text_label(tr("порт", "port"));
        ImGui::SameLine();
        port_field("##in-port", a.in_port);
        ImGui::SameLine();
        // Drawn after the port field, so a newly chosen security has the last word on the port in
        // this frame.
        security_combo("##in-sec", a.in_sec, a.in_port, true, a.kind);
        text_label(tr("Изходящ сървър (SMTP)", "Outgoing server (SMTP)"), bold);
        host.hint = "smtp.example.com";
        text_field("##out-host", a.out_host, host);
        ImGui::SameLine();
        text_label(tr("порт", "port"));
        ImGui::SameLine();
        port_field("##out-port", a.out_port);
        ImGui::SameLine();
        security_combo("##out-sec", a.out_sec, a.out_port, false, a.kind);
        ImGui::AlignTextToFramePadding();
        text_label(tr("Потребител", "Username"));
        ImGui::SameLine();
        host.hint = a.email;
        text_field("##username", a.username, host);
        ImGui::AlignTextToFramePadding();
        text_label(tr("Проверка на всеки", "Check every"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(60);
        // ImGui reads the value and both limits through untyped pointers, so all three must be
        // 32-bit unsigned, as the data type says. At a speed of 0.25 a pixel, dragging four pixels
        // changes the interval by one minute.
        const uint32_t lo = 1, hi = 240;
        ImGui::DragScalar("##interval", ImGuiDataType_U32, &a.interval_min, 0.25f, &lo, &hi, "%u");
        ImGui::SameLine();
        text_label(tr("мин.", "min"));
        ImGui::SameLine();
        check_box("##enabled", tr("Акаунтът е включен", "Account enabled"), a.enabled);
        // Each kind shows its own option; the hidden one keeps its value when the user switches
        // between them.
        if (a.kind == AccountKind::Pop3) {
            check_box("##pop-keep", tr("Остави копие на писмата на сървъра", "Leave a copy of messages on the server"),
                      a.pop_keep);
        } else {
            check_box("##sent-copy",
                      tr("Запази копие на изпратените в папка „Изпратени“ на сървъра",
                         "Save a copy of sent mail in the server's Sent folder"),
                      a.sent_copy);
            wrapped_label(tr("(Gmail и Microsoft 365 пазят копие сами — там не се дублира.)",
                             "(Gmail and Microsoft 365 keep a copy themselves — no duplicate there.)"),
                          nullptr, 0, &p.muted);
        }
        text_label(tr("Подпис", "Signature"));
        TextFieldOptions sig;
        sig.multiline = true;
        // Fills the available width and is three text lines high, plus the frame's padding above
        // and below.
        sig.size = ImVec2(-1, ImGui::GetTextLineHeight() * 3 + ImGui::GetStyle().FramePadding.y * 2);
        text_field("##signature", a.signature, sig);
    }
    // 5: the status line.
    if (!ed.status_text.empty()) wrapped_label(ed.status_text, nullptr, 0, ed.status_is_error ? &kErrorRed : &kSuccessGreen);
    // 6, 7: the certificate box and the accepted-certificate note.
    if (ed.certificate) certificate_box(app, ed, action);
    if (ed.details_shown && !a.cert_pin.empty()) accepted_certificate_note(app, a.cert_pin);
    // 8: the buttons.
    ImGui::Spacing();
    if (ed.busy) {
        text_label("…", nullptr, 0, &p.muted);
        ImGui::SameLine();
    }
    if (ed.details_shown) {
        // Disabled while a request runs, as are the other test and save buttons, so a second test
        // cannot be started from here on top of the first.
        if (text_button("##test", tr("Провери връзката", "Test connection"), !ed.busy)) action = EditorAction::Test;
        ImGui::SameLine();
        if (accent_button("##test-save", tr("Провери и запази", "Test and save"), !ed.busy))
            action = EditorAction::TestAndSave;
        ImGui::SameLine();
        if (ed.is_new) {
            if (text_button("##discover-again", tr("Открий отново", "Detect again"))) action = EditorAction::Discover;
        } else if (text_button("##save-untested", tr("Запази без проверка", "Save without test"), !ed.busy)) {
            action = EditorAction::SaveWithoutTest;
        }
    } else {
        // The password is required here although discover_settings is given just the address.
        const bool can_detect = !ed.busy && a.email.find('@') != std::string::npos && !a.password.empty();
        if (accent_button("##next", tr("Напред — открий настройките", "Next — detect settings"), can_detect))
            action = EditorAction::Discover;
        ImGui::SameLine();
        // Acts on the form directly instead of through the returned action. The server fields
        // appear from the next frame, because their place in this one has already been passed.
        if (text_button("##manual", tr("Ръчни настройки", "Manual setup"))) manual_setup(ed);
    }
    return action;
}

void run_editor_frame(App &app, EditorAction action) {
    AccountEditorState &ed = app.dialogs.editor;
    // Nothing is done once the editor is closed, which lets the caller run this on every frame.
    if (!ed.account) return;
    Account &a = *ed.account;
    // 1: an emptied account name fills itself again.
    if (a.name.empty() && ed.details_shown) a.name = a.email;
    // 2: the blanks of an app password shown in groups are not part of it.
    if (action != EditorAction::None && app_password_in_groups(a.email)) a.password = remove_spaces(a.password);
    switch (action) {
        case EditorAction::None: break;
        case EditorAction::Test:
        case EditorAction::TestAndSave:
            // A password made of blanks counts as empty. The request stops here, before the
            // number, the busy flag or the save wish change. An existing account passes with an
            // empty field.
            if (ed.is_new && trim_unicode(a.password).empty()) {
                ed.status_text = empty_password_text(a.email);
                ed.status_is_error = true;
                break;
            }
            // The number is noted in the editor before the engine is called with it, so an answer
            // can be told from one to an earlier request.
            ed.test_request = ++app.request_counter;
            ed.busy = true;
            // Set for both actions, so a plain test also cancels a save wished for earlier.
            ed.save_after_test = action == EditorAction::TestAndSave;
            ed.status_text = tr("Свързване със сървърите…", "Connecting to the servers…");
            ed.status_is_error = false;
            // Must come before the call below, so that the connection is tested with the user name
            // that will be saved.
            if (a.username.empty()) a.username = a.email;
            app.engine->test_connection(ed.test_request, a);
            break;
        case EditorAction::Discover:
            ed.discovery_request = ++app.request_counter;
            ed.busy = true;
            ed.status_text = tr("Търсене на настройките…", "Detecting settings…");
            ed.status_is_error = false;
            // Trimmed for the request alone; the field keeps what the user typed.
            app.engine->discover_settings(ed.discovery_request, std::string(trim_unicode(a.email)));
            break;
        case EditorAction::SaveWithoutTest: save_account(app, ed, tr("Акаунтът е запазен.", "Account saved.")); break;
    }
}

// The editor must still hold an account, because save_account uses it without checking. What gets
// stored is the form as it stands at this moment.
void finish_tested_save(App &app) {
    save_account(app, app.dialogs.editor, tr("Акаунтът е запазен — синхронизиране…", "Account saved — syncing…"));
}

}  // namespace corvid
