// Opening the settings window and the account editor; Google's mail domains.
#include "ui/dialog_state.h"

#include "base/utf8.h"

namespace corvid {

void open_settings_editor(DialogState &dialogs, const Settings &settings) {
    dialogs.settings_copy = settings;
    dialogs.settings_open = true;
}

void open_account_editor(DialogState &dialogs, std::optional<Account> account) {
    AccountEditorState fresh;
    // The numbers of the last requests outlive the reset, while the status, the flags and the form
    // start afresh.
    fresh.discovery_request = dialogs.editor.discovery_request;
    fresh.test_request = dialogs.editor.test_request;
    fresh.account = account ? std::move(*account) : Account{};
    dialogs.editor = std::move(fresh);
}

bool is_google_address(std::string_view email) {
    const size_t at = email.rfind('@');
    const std::string domain = ascii_lower(trim_unicode(at == std::string_view::npos ? email : email.substr(at + 1)));
    return domain == "gmail.com" || domain == "googlemail.com";
}

}  // namespace corvid
