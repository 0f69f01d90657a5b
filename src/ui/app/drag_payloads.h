// The three kinds of payload the main window drags: an account row, a folder
// row, and the list's chosen messages. The toolkit holds one payload for the
// whole window; each drop target takes only its own kind.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace corvid {

// The toolkit's type names: an account id, a folder id (one 64-bit integer
// each), and the dragged message ids (64-bit integers, in the
// multi-selection's order).
inline constexpr const char *kAccountDragType = "AccountDrag";
inline constexpr const char *kFolderDragType = "FolderDrag";
inline constexpr const char *kMessageDragType = "MessageDrag";

// The id an AccountDrag or FolderDrag payload of `type` carries; none for a
// payload of another kind or none at all.
std::optional<int64_t> dragged_id(const ImGuiPayload *payload, const char *type);
// The message ids a MessageDrag payload carries; empty for any other payload.
std::vector<int64_t> message_drag_ids(const ImGuiPayload *payload);

}  // namespace corvid
