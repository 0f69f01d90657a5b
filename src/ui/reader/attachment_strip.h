// The reader's attachment strip: one pill-shaped chip per attachment (a
// click opens it, asking first for program types; a right-click gives the
// save menu; a drag hands a prepared copy to another program) and "Save
// all…" for two or more. Files for dragging are prepared when the pointer
// first rests on a chip, so the drag can begin in the frame it is seen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mime/message_view.h"
#include "ui/app/app.h"

namespace corvid {

// Draws the chips of `view` at the layout cursor, flowing onto further lines,
// and "Save all…" after them when there are two or more.
void show_attachments(App &app, const MessageView &view);

// The content of a chip's right-click menu: Save to Downloads, Save as…,
// Open. `name` is the attachment's name as the message gives it.
void show_attachment_save_menu(App &app, const std::string &name, int64_t id, uint64_t index);

// Prepares attachment `index` of message `id` for dragging out, once: its
// bytes from the stored source, scanned, written as
// "drag-{id}-{index}/{name}" in the private files folder; `fallback_name`
// names a part that has none. The result (none: no body, no such part, a
// threat, a failed write) is kept in `drag_out_files` and returned; it is
// logged as "attachment ready in {} ms: {}".
std::optional<std::filesystem::path> prepare_drag_file(App &app, int64_t id, uint64_t index,
                                                       std::string_view fallback_name);

// The file name written for an attachment named `name`: cleaned by
// safe_file_name and cut to the file systems' name limit, keeping its
// extension (also where the cleaning's own 150-character cut would drop it).
std::string attachment_file_name(std::string_view name);

// The first free path in `folder` for an attachment named `name`: the
// cleaned name, then "{stem} (1){ext}", "{stem} (2){ext}" and on. An entry
// of any kind (a dangling link too) takes a name.
std::filesystem::path unique_download_path(const std::filesystem::path &folder, std::string_view name);

// The chip's label: the paperclip, the name the file is saved under
// (attachment_file_name) and the size text.
std::string attachment_chip_label(const AttachmentInfo &attachment);

}  // namespace corvid
