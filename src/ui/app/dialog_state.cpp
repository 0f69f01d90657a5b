// Opening the settings window and the account editor; Google's mail domains.
#include "ui/app/dialog_state.h"

#include "base/utf8.h"

namespace corvid {

// Prepares the dialogs' state before they are drawn: each opener fills DialogState with copies, so
// edits do not touch the caller's settings or account.
SettingsTab settings_tab_from(unsigned number) {
    return number < kSettingsTabCount ? static_cast<SettingsTab>(number) : SettingsTab::General;
}

void open_settings_editor(DialogState &dialogs, const Settings &settings, bool autostart_entry) {
    dialogs.settings_copy = settings;
    // The caller's value for the autostart entry replaces the stored setting.
    dialogs.settings_copy.autostart = autostart_entry;
    dialogs.signature_edits.clear();
    dialogs.settings_open = true;
}

void open_account_editor(DialogState &dialogs, std::optional<Account> account) {
    AccountEditorState fresh;
    if (account) {
        fresh.account = std::move(*account);
        fresh.details_shown = true;
    } else {
        Account a;
        a.interval_min = 3;
        a.in_port = 993;
        a.out_port = 465;
        a.enabled = a.pop_keep = a.sent_copy = true;
        a.kind = AccountKind::Imap;
        a.in_sec = a.out_sec = Security::Tls;
        fresh.account = std::move(a);
        fresh.is_new = true;
    }
    // Replaced as a whole, so nothing from an earlier edit remains.
    dialogs.editor = std::move(fresh);
}

bool is_google_address(std::string_view email) {
    const size_t at = email.rfind('@');
    const std::string domain = ascii_lower(trim_unicode(at == std::string_view::npos ? email : email.substr(at + 1)));
    return domain == "gmail.com" || domain == "googlemail.com";
}

}  // namespace corvid
