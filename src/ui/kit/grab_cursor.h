// The pointer while an account or folder row is dragged: the grabbing hand.
#pragma once

namespace corvid {

// Shows the grabbing hand (the X cursor theme's "grabbing", else the SDL hand)
// while `grabbing` is set and leaves the pointer to the toolkit otherwise.
// Call after each frame, in the window loop.
void show_grab_cursor(bool grabbing);

}  // namespace corvid
