// The dialogs' state as the main window's frame sees it: which dialog
// windows are open, the settings window's tab and statistics rows, and the
// account editor's form with its discovery and connection-test requests.
// The windows themselves are drawn by the dialogs host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/cert_detail.h"
#include "store/accounts.h"
#include "store/settings.h"

namespace corvid {

// The account editor; open while `account` is set.
struct AccountEditorState {
    std::optional<Account> account;  // the edited copy; id 0 for a new account
    std::string status_text;         // the line under the form; empty: none
    bool status_is_error = false;
    bool is_new = false;               // opened for a new account (the two-step wizard)
    bool details_shown = false;        // the server part of the form is shown
    bool busy = false;                 // a discovery or a test is running
    bool save_after_test = false;      // "Test and save": the account is saved when the test succeeds
    // The requests this editor waits for (from App::request_counter); 0: none yet.
    uint64_t discovery_request = 0, test_request = 0;
    // The certificate the last test could not verify, and whether it is the incoming server's.
    std::optional<CertInfo> certificate;
    bool certificate_incoming = false;
};

// The folder-name dialog: a new folder (in `account_id`, below `parent` or at
// the account's top level) or, with `rename`, a new name for that folder.
struct FolderNameDialog {
    std::optional<int64_t> parent;
    std::optional<int64_t> rename;
    std::string name;        // the name field's text
    int64_t account_id = 0;  // the new folder's account; 0 when renaming
};

// The confirmations the sidebar's menus and the reader ask for.
namespace confirm {
struct RemoveAccount {
    std::string address;
    int64_t account_id = 0;
};
struct DeleteFolder {
    std::string name;  // the folder's own name
    int64_t folder_id = 0;
};
struct EmptyFolder {
    std::string name;  // the name the folder is shown by
    int64_t folder_id = 0;
};
// An attachment that is an executable file, opened only once confirmed.
struct OpenExecutable {
    std::string file_name;
    int64_t message_id = 0;
    uint64_t attachment_index = 0;
};
}  // namespace confirm
// The one pending confirmation of the main window; a new request replaces an unanswered one.
using ConfirmRequest =
    std::variant<confirm::RemoveAccount, confirm::DeleteFolder, confirm::EmptyFolder, confirm::OpenExecutable>;

// The settings window's pages, in declaration order (their numbers are what
// the screenshot mode's tab variable names); the tab row shows them in
// another order (settings_window.h).
enum class SettingsTab : uint8_t { General, Mail, Notifications, Accounts, Data, CliAi, Signatures, SpamBlocked };
inline constexpr int kSettingsTabCount = 8;
// The page a number names; General for a number past the last page.
SettingsTab settings_tab_from(unsigned number);

// One signature editor of the Signatures & template page.
struct SignatureEdit {
    std::string email;  // the account's address, the editor's label
    int64_t account_id = 0;
    std::string signature;  // the text being edited
};

struct DialogState {
    bool settings_open = false, import_export_open = false, contacts_open = false, statistics_open = false;
    Settings settings_copy;  // the settings window's working copy
    SettingsTab settings_tab = SettingsTab::General;  // kept between openings
    // Filled on the first frame that shows the Signatures & template page;
    // emptied by every opening.
    std::vector<SignatureEdit> signature_edits;
    // The block field of the Spam & blocked page; kept while the program
    // runs, never stored.
    std::string block_entry;
    std::vector<std::pair<std::string, std::string>> statistics_rows;
    AccountEditorState editor;
    // Set by the sidebar's menus (and the reader for a confirmation); the
    // dialogs host draws them on its modal layer and clears them.
    std::optional<FolderNameDialog> folder_dialog;
    std::optional<ConfirmRequest> confirm;

    // Any window of this state that takes the keyboard from the main window.
    bool any_modal_open() const {
        return settings_open || import_export_open || contacts_open || statistics_open || editor.account ||
               folder_dialog || confirm;
    }
};

// Opens the settings window on a fresh copy of `settings` (unsaved edits of
// an open window are dropped) whose autostart is whether the desktop's entry
// exists now (`autostart_entry`), not what was last stored; the signature
// editors start afresh; the tab stays as it was.
void open_settings_editor(DialogState &dialogs, const Settings &settings, bool autostart_entry);
// Opens the account editor on a copy of `account` (the full form), or on a
// new account with the usual defaults (the first wizard step), replacing any
// open editor. Both request numbers start at 0, so no answer to an earlier
// editor's request is taken.
void open_account_editor(DialogState &dialogs, std::optional<Account> account);

// Whether an address belongs to Google's consumer mail (the part after its
// last "@", trimmed and lower-cased, is gmail.com or googlemail.com).
bool is_google_address(std::string_view email);

}  // namespace corvid
