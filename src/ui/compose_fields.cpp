// The fields block of a compose window.
#include "ui/compose_fields.h"

#include <fmt/format.h>

#include "ui/text_field.h"

namespace corvid {

void show_compose_fields(ComposeFieldsTarget t) {
    // Plain rows until the suggestions, chips and warnings are drawn here.
    const auto row = [&](const char *name, std::string &value) {
        const std::string id = fmt::format("##{}{}", name, t.number);
        TextFieldOptions options;
        options.width = -1;
        if (text_field(id.c_str(), value, options)) t.dirty = true;
    };
    row("to", t.to);
    if (t.show_cc_bcc) {
        row("cc", t.cc);
        row("bcc", t.bcc);
    }
    row("subject", t.subject);
}

}  // namespace corvid
