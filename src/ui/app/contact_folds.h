// The contact list with the texts its searches compare lower-cased once per
// list: the contacts window's search and the compose windows' address
// suggestions read these copies instead of lower-casing up to 20,000
// addresses, names and companies on every frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/contacts.h"

namespace corvid {

// One contact's searched texts in full Unicode lower case.
struct FoldedContact {
    std::string email, name, company;
};

// A contact list and its folded texts, index for index.
class FoldedContacts {
public:
    FoldedContacts() : FoldedContacts(std::make_shared<const std::vector<Contact>>()) {}
    explicit FoldedContacts(std::shared_ptr<const std::vector<Contact>> list);
    explicit FoldedContacts(std::vector<Contact> list)
        : FoldedContacts(std::make_shared<const std::vector<Contact>>(std::move(list))) {}

    const std::vector<Contact> &contacts() const { return *list_; }
    const std::vector<FoldedContact> &folded() const { return folded_; }
    size_t size() const { return folded_.size(); }
    // Whether these are the folds of `list` itself (not of an equal copy).
    bool made_from(const std::shared_ptr<const std::vector<Contact>> &list) const { return list_ == list; }

private:
    // Held, so that the list stays alive and its address can never name a
    // newer list while made_from compares addresses.
    std::shared_ptr<const std::vector<Contact>> list_;
    std::vector<FoldedContact> folded_;
};

// The folds of `list`: `held` when it was made from that very list (no work),
// else new ones.
std::shared_ptr<const FoldedContacts> folds_of(std::shared_ptr<const FoldedContacts> held,
                                               std::shared_ptr<const std::vector<Contact>> list);

}  // namespace corvid
