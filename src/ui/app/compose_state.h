// What the App keeps for each compose window's fields between frames: the
// suggestion pop-ups of the recipient rows and the attachments' sizes. The
// fields block (compose/compose_fields.h) draws and fills it.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvid {

// What one recipient field keeps between frames.
struct RecipientFieldMemory {
    int highlighted = 0;  // the highlighted suggestion row
    // The suggestion pop-up's rectangle in the last frame that showed it and
    // chose nothing: a press on it takes the keyboard from the field, so the
    // pop-up stays while the pointer is over it.
    bool popup_shown = false;
    ImVec2 popup_min, popup_max;
};

// The size of one attached file as last read.
struct AttachmentSize {
    std::string path;
    std::optional<uint64_t> bytes;  // none: the file could not be read
};

// What the fields block keeps between frames for one compose window.
struct ComposeFieldsState {
    RecipientFieldMemory to, cc, bcc;
    // The attachments' sizes, read when the list changes and again once a
    // second (a file deleted meanwhile then shows 0 B), not on every frame.
    std::vector<AttachmentSize> sizes;
    double sizes_read_at = 0;  // the toolkit's clock (seconds) at the last read
};

}  // namespace corvid
