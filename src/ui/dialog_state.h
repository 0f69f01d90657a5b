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
#include <vector>

#include "store/accounts.h"
#include "store/settings.h"

namespace corvid {

// A certificate the user may accept in the account editor.
struct CertOffer {
    std::string fingerprint;
    std::vector<std::string> details;
};

// The account editor; open while `account` is set.
struct AccountEditorState {
    std::optional<Account> account;
    std::string status_text;
    bool status_is_error = false;
    bool editor_busy = false;      // a discovery or a test is running
    bool discovery_done = false;
    bool save_after_test = false;  // Save was pressed and the test runs first
    uint64_t discovery_request = 0, test_request = 0;
    std::optional<CertOffer> cert_offer;
    bool cert_for_incoming = false;
};

// The settings window's tab that lists the accounts.
inline constexpr uint8_t kSettingsTabAccounts = 3;

struct DialogState {
    bool settings_open = false, import_export_open = false, contacts_open = false, statistics_open = false;
    Settings settings_copy;  // the settings window's working copy
    uint8_t settings_tab = 0;
    std::vector<std::pair<std::string, std::string>> statistics_rows;
    AccountEditorState editor;
    bool folder_name_open = false;  // the folder-name dialog
    bool pending_confirm = false;   // a confirmation window waits for an answer
    bool reader_window_open = false;

    // Any window of this state that takes the keyboard from the main window.
    bool any_modal_open() const {
        return settings_open || import_export_open || contacts_open || statistics_open || editor.account ||
               folder_name_open || pending_confirm;
    }
};

// Opens the settings window on a fresh copy of `settings` (unsaved edits of
// an open window are dropped); the tab stays as it was.
void open_settings_editor(DialogState &dialogs, const Settings &settings);
// Opens the account editor on `account`, or on a new account when none.
void open_account_editor(DialogState &dialogs, std::optional<Account> account);

// Whether an address belongs to Google's consumer mail (the part after its
// last "@", trimmed and lower-cased, is gmail.com or googlemail.com).
bool is_google_address(std::string_view email);

}  // namespace corvid
