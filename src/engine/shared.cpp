// Sending engine events.
#include "engine/shared.h"

namespace corvid {

void EngineShared::emit(EngineEvent event) const {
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
