// The reader's body area: the remote-image bar, the attachment strip's
// place, a separator and the body, shown by the HTML view (a request the
// frame hands over) or by the reader's own text view with its links and
// its text selection.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include "mime/message_view.h"
#include "ui/app/app.h"
#include "ui/kit/theme.h"

namespace corvid {

// Draws the body area of `view` at the layout cursor, down to the bottom of
// the current window (see show_reader).
void show_body_area(App &app, const MessageView &view, bool standalone);

// Moves the layout cursor to `points` below the bottom of the last line laid
// out (instead of the style's item spacing).
void vertical_space(float points);

// Places items left to right, starting a new line when the next one would
// pass the right edge of the content region.
class RowFlow {
public:
    // Call before each item `width` points wide.
    void next(float width) {
        if (placed_) {
            const float x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
            if (x + width <= ImGui::GetContentRegionMaxAbs().x) ImGui::SameLine();
        }
        placed_ = true;
    }

private:
    bool placed_ = false;
};

}  // namespace corvid
