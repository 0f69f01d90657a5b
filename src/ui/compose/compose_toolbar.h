// The compose window's formatting toolbar (attach, priority, link, read
// receipt, signature, bold, italic, underline, clear formatting, lists,
// emoji) and its four drop-downs. It works on one window's draft and on the
// body field's selection through the cursor operations of editor_ops.h, and
// keeps no state of its own between frames but the link address.
#pragma once

#include <imgui.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/accounts.h"
#include "store/drafts.h"
#include "ui/kit/styled_edit.h"

namespace corvid {

class OpenFilesDialog;

// One compose window as the toolbar sees it.
struct ComposeToolbarTarget {
    Draft &draft;
    bool &dirty;
    std::string &error_text;
    StyledEditStates &states;
    ImGuiID field;                              // the body field
    std::optional<std::string> &link_address;   // the Insert link buffer, per window
    std::string_view signature;                 // the sending account's own signature
    OpenFilesDialog *open_files = nullptr;      // "Attach files…"; none: nothing opens
    std::function<std::vector<std::filesystem::path>()> paste_files;  // the clipboard's files
    std::function<void(const std::vector<std::filesystem::path> &)> add_attachments;
    GlyphSource *cells = nullptr;               // the emoji glyphs
};

// The signature of account `id` in `accounts`; empty when there is none.
std::string account_signature(const std::vector<Account> &accounts, int64_t id);

// The toolbar row, drawn at the layout cursor of the current window and
// centred in a row `row_height` high (0: at the cursor).
void show_compose_toolbar(ComposeToolbarTarget &target, float row_height = 0);

// The drop-downs' contents (each drawn inside its open popup).
void show_attach_menu(ComposeToolbarTarget &target);
void show_compose_priority_menu(uint8_t &priority, bool &dirty);
void show_insert_link_popup(ComposeToolbarTarget &target);
void show_emoji_picker(ComposeToolbarTarget &target);

// Insert link's button: with more than the bare "https://" in the buffer,
// " address " replaces the selection and the buffer is dropped. True when
// it inserted.
bool insert_link(ComposeToolbarTarget &target);

}  // namespace corvid
