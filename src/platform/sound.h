// The new-mail sound: the desktop's "message-new-email" event sound through
// libcanberra, loaded on first use.
#pragma once

#include <cstdint>

namespace corvid {

// Starts the sound and returns at once; every failure (no library, no sound
// server, no sound card, no such sound in the theme) is silent, on standard
// error too: ALSA's diagnostics are not printed.
void play_new_mail_sound();

// How many times the sound was asked for in this process (tests count alerts
// by it; the sound itself can't be heard there).
uint64_t new_mail_sounds_requested();

}  // namespace corvid
