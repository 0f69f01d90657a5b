// Reading the window's drag payloads back.
#include "ui/app/drag_payloads.h"

#include <cstring>

namespace corvid {

std::optional<int64_t> dragged_id(const ImGuiPayload *payload, const char *type) {
    if (!payload || !payload->IsDataType(type) || payload->DataSize != static_cast<int>(sizeof(int64_t)))
        return std::nullopt;
    int64_t id = 0;
    // The toolkit's buffer has no alignment to speak of: copied, not cast.
    std::memcpy(&id, payload->Data, sizeof id);
    return id;
}

std::vector<int64_t> message_drag_ids(const ImGuiPayload *payload) {
    if (!payload || !payload->IsDataType(kMessageDragType) || payload->DataSize <= 0) return {};
    std::vector<int64_t> ids(static_cast<size_t>(payload->DataSize) / sizeof(int64_t));
    std::memcpy(ids.data(), payload->Data, ids.size() * sizeof(int64_t));
    return ids;
}

}  // namespace corvid
