// Names of error kinds, for logs and machine-readable output.
#include "base/result.h"

namespace corvid {

// Maps each error kind to a fixed name through a switch without a default, so a compiler that
// checks enum switches can report a kind added without a name. The views point at string literals
// and stay valid for the whole run.
std::string_view error_kind_name(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::other: return "other";
    case ErrorKind::timeout: return "timeout";
    case ErrorKind::closed: return "closed";
    case ErrorKind::io: return "io";
    case ErrorKind::refused: return "refused";
    case ErrorKind::authentication: return "authentication";
    case ErrorKind::certificate: return "certificate";
    case ErrorKind::protocol: return "protocol";
    case ErrorKind::store: return "store";
    case ErrorKind::duplicate: return "duplicate";
    case ErrorKind::invalid_input: return "invalid_input";
    case ErrorKind::not_found: return "not_found";
    case ErrorKind::cancelled: return "cancelled";
    case ErrorKind::too_large: return "too_large";
    }
    // Reached when the value matches none of the enumerators.
    return "other";
}

}  // namespace corvid
