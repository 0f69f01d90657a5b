// Lower-cased copies of the contact list's searched texts.
#include "ui/app/contact_folds.h"

#include <algorithm>

#include "base/unicode_case.h"
#include "base/utf8.h"

namespace corvid {
namespace {

// unicode_lower, without its copies and case tables for the ASCII texts that
// most addresses are (the result is the same for them).
std::string fold(const std::string &text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? ascii_lower(text) : unicode_lower(text);
}

}  // namespace

FoldedContacts::FoldedContacts(std::shared_ptr<const std::vector<Contact>> list) : list_(std::move(list)) {
    if (!list_) list_ = std::make_shared<const std::vector<Contact>>();
    folded_.reserve(list_->size());
    for (const Contact &c : *list_) folded_.push_back({fold(c.email), fold(c.name), fold(c.company)});
}

std::shared_ptr<const FoldedContacts> folds_of(std::shared_ptr<const FoldedContacts> held,
                                               std::shared_ptr<const std::vector<Contact>> list) {
    if (held && held->made_from(list)) return held;
    return std::make_shared<const FoldedContacts>(std::move(list));
}

}  // namespace corvid
