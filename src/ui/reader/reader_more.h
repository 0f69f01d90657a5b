// The reader's More button and its menu: print, save as EML, the browser
// copy, the MIME header switch, the correspondence with the sender, the
// sender actions and adding the sender to the contacts.
#pragma once

#include <string_view>

#include "mime/message_view.h"
#include "ui/app/app.h"

namespace corvid {

// The More button at the layout cursor; a click opens its menu, a second
// click closes it. `standalone` keeps a message window's button apart.
void show_more_button(App &app, const MessageView &view, bool standalone);

// The content of the More menu for the open message `view`.
void show_reader_more_menu(App &app, const MessageView &view);

// Saves the sender of a From text as a contact (the name before its "<",
// trimmed, quotes stripped; `address` as it is) and says "Added to
// contacts." once stored, else the store's error. A stored card keeps its
// phone, company and note.
void add_sender_to_contacts(App &app, std::string_view from, std::string_view address);

}  // namespace corvid
