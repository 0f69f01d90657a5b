// vCard files: writing the address book as vCard 3.0 and reading the cards
// of other programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "import/import_summary.h"
#include "store/sqlite.h"

namespace corvid {

// What one card contributes: its e-mail addresses and the shared fields.
struct VCard {
    std::vector<std::string> emails;
    std::string name;
    std::string phone;
    std::string company;
    std::string note;

    bool operator==(const VCard &) const = default;
};

// The cards of a vCard text (any bytes; invalid UTF-8 becomes U+FFFD), each
// completed by its END line; a card without END is left out.
std::vector<VCard> parse_vcards(std::string_view bytes);
// One card of the export: BEGIN, VERSION, FN (the name, or the address when
// the name is empty), EMAIL, TEL and ORG when not empty, END. Values are
// escaped and long lines folded; lines end in CR LF.
std::string format_vcard(std::string_view name, std::string_view email, std::string_view phone,
                         std::string_view company);

// Writes every contact to `path` (replaced when it exists); the number of
// cards, or the file-system error.
Result<int64_t> export_vcards(const DbLock &db, const std::filesystem::path &path);
// Saves the addresses of every card of the file as saved contacts in one
// transaction; `contacts` counts the rows actually written. A file that
// cannot be read is an error naming it and the system's reason.
Result<ImportSummary> import_vcards(const DbLock &db, const std::filesystem::path &path);

}  // namespace corvid
