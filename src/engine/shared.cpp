// Sending engine events, with the new-mail alert before a NewMail event.
#include "engine/shared.h"

#include "platform/new_mail_alert.h"

namespace corvid {

void EngineShared::emit(EngineEvent event) const {
    if (const auto *mail = std::get_if<event::NewMail>(&event)) {
        const Settings current = settings ? settings->get() : Settings{};
        if (alerts && current.notify && !current.dnd) {
            try {
                show_new_mail_alert(NewMailAlert{mail->account, mail->lines, mail->ids, current.sound});
            } catch (...) {
                // An alert that cannot be shown must not cost the event.
            }
        }
    }
    if (events) events->send(std::move(event));
    if (repaint) {
        try {
            repaint();
        } catch (...) {
            // A failed repaint request must not reach the task that emitted.
        }
    }
}

}  // namespace corvid
