// The account editor: its window body (a two-step wizard for a new account,
// the full form for an existing one), the rules the dialogs host runs after
// the body each frame, the action the body asks for, and the certificate box
// through which the user trusts a server's certificate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/cert_detail.h"
#include "store/accounts.h"
#include "ui/app/app.h"

namespace corvid {

// What the editor's controls ask the host to do after the body, once.
enum class EditorAction : uint8_t { None, Discover, Test, TestAndSave, SaveWithoutTest };

// [SECTION] form rules
// A port field's text: an optional "+", then decimal digits only, at most
// 65535; none for anything else (the stored port then stays).
std::optional<uint16_t> parse_port(std::string_view text);
// The usual port of a server for its security (IMAP 993/143, POP3 995/110,
// SMTP 465/587/25).
uint16_t usual_port(bool incoming, AccountKind kind, Security security);
// The accent-coloured note for the address's provider; empty for other domains.
std::string provider_note(std::string_view email);
// Whether the provider shows its app passwords in groups of letters with
// blanks between (Google, Yahoo, Apple): those blanks are not part of it.
bool app_password_in_groups(std::string_view email);
// "Manual setup": shows the server part; empty host names are guessed from
// the text after the address's last "@" when there is one.
void manual_setup(AccountEditorState &editor);

// [SECTION] certificate trust
// The certificate's first name usable as a host name (no leading "*", has a dot).
std::optional<std::string> recommended_host(const CertInfo &cert);
// "SHA-256: " and the fingerprint in pairs joined by ":".
std::string fingerprint_line(std::string_view fingerprint);
// "Use {name}": the host names equal to `host` (ASCII case ignored) become
// `name`; the box goes; a new account tests and saves, an existing one tests.
EditorAction use_certificate_host(AccountEditorState &editor, std::string_view host, const std::string &name);
// "Accept this certificate": its fingerprint joins `cert_pin` unless already
// there (any case); the box goes; a plain test runs (never a save).
EditorAction accept_certificate(AccountEditorState &editor);

// [SECTION] the window
// Draws the editor's body inside its window; gives the action requested.
EditorAction account_editor(App &app, AccountEditorState &editor);
// The host's step after the body: the account name and password rules, then
// the requested action (discovery, test, save).
void run_editor_frame(App &app, EditorAction action);
// Saves the editor's account after its test succeeded ("Test and save"): the
// editor closes and the account shows its folders; a store failure keeps the
// editor open with the reason in red and an error notice.
void finish_tested_save(App &app);

}  // namespace corvid
