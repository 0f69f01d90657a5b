// The sender actions block: its model (senders, important state, domain) and
// its rows.
#include "ui/reader/sender_actions.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/text.h"
#include "base/unicode_case.h"
#include "ui/app/app.h"
#include "ui/app/list_order.h"
#include "ui/kit/date_text.h"
#include "ui/kit/menus.h"
#include "ui/kit/theme.h"

namespace corvid {

namespace {

// Offers actions on the senders of the chosen messages and carries out the one clicked. The model
// is worked out anew at each draw from the shown rows, the chosen ids, the open message and the
// important senders. It holds its own copies of the addresses, so an action may reorder or erase
// rows while the entries after it still use the model. A click changes the App's lists in the same
// frame and also tells the engine.
constexpr char32_t kIconImportant = 0xE735, kIconSpam = 0xE8F8, kIconBlock = 0xE83D;

// Compared exactly, so entries are lower case and keep their "@".
constexpr auto kPublicMailDomains = std::to_array<std::string_view>(
    {"@gmail.com", "@yahoo.com", "@outlook.com", "@hotmail.com", "@icloud.com", "@abv.bg", "@mail.bg", "@dir.bg"});

bool contains_id(const std::vector<int64_t> &ids, int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Takes the rows out of the shown list in this frame.
template <class Pred>
void remove_rows(App &app, Pred pred) {
    std::erase_if(app.rows, pred);
}

}  // namespace

std::optional<std::string> next_selected_sender(SelectedSenderWalk &walk) {
    while (walk.next < walk.rows->size()) {
        // The position moves on before the row is tested, so a skipped row is not met again. The
        // walk only points at the rows and ids, which must stay unchanged until it ends.
        const MessageRow &row = (*walk.rows)[walk.next++];
        if (!contains_id(*walk.ids, row.id)) continue;
        std::string address = unicode_lower(row.from_addr);
        if (address.find('@') != std::string::npos) return address;
    }
    return std::nullopt;
}

SenderActionsModel sender_actions_model(const std::vector<MessageRow> &rows, const std::vector<int64_t> &ids,
                                        std::optional<std::string_view> open_from,
                                        const std::set<std::string> &important) {
    SenderActionsModel m;
    SelectedSenderWalk walk{&rows, &ids};
    while (auto address = next_selected_sender(walk)) m.senders.push_back(std::move(*address));
    std::sort(m.senders.begin(), m.senders.end());
    // std::unique drops only neighbouring duplicates, hence the sort before it.
    m.senders.erase(std::unique(m.senders.begin(), m.senders.end()), m.senders.end());
    if (m.senders.empty() && open_from) m.senders.push_back(unicode_lower(*open_from));

    // std::all_of is true for an empty range, so without the first test a block with no sender
    // would count as important. The lookup is exact and relies on lower-case addresses in
    // `important`.
    m.all_important = !m.senders.empty() && !important.empty() &&
                      std::all_of(m.senders.begin(), m.senders.end(),
                                  [&](const std::string &s) { return important.contains(s); });

    std::vector<std::string> domains;
    for (const std::string &s : m.senders) {
        // The last "@" is the one before the domain. The open message's sender may have none, as
        // it is taken untested.
        const size_t at = s.rfind('@');
        if (at == std::string::npos) continue;
        std::string domain = s.substr(at);
        if (domains.empty() || domains.back() != domain) domains.push_back(std::move(domain));
    }
    if (domains.size() == 1 && !is_public_mail_domain(domains[0])) m.domain = domains[0];
    return m;
}

bool is_public_mail_domain(std::string_view at_domain) {
    return std::find(kPublicMailDomains.begin(), kPublicMailDomains.end(), at_domain) != kPublicMailDomains.end();
}

std::string block_sender_label(const std::vector<std::string> &senders) {
    // Three senders give "Block sender (3 senders)" in English; an empty list shows the count 0.
    const std::string detail = senders.size() == 1 ? senders[0]
                                                   : fmt::format("{} {}", senders.size(), tr("податели", "senders"));
    return fmt::format("{} ({})", tr("Блокирай подателя", "Block sender"), detail);
}

void show_sender_actions(App &app, const std::vector<int64_t> &ids) {
    std::optional<std::string_view> open_from;
    // A view into the open message's text; the model lower-cases it into its own string.
    if (app.reader_view) open_from = app.reader_view->from_addr;
    const SenderActionsModel m = sender_actions_model(app.rows, ids, open_from, app.important_senders);

    const std::string important_label = m.all_important
                                            ? tr("Махни от важните податели", "Remove from important senders")
                                            : tr("Важен подател — винаги най-горе", "Important sender — always on top");
    ImGui::PushID("sender-actions");
    if (show_menu_entry(kIconImportant, important_label, "", !m.senders.empty())) {
        // A mixed choice counts as not important, so with one important sender out of two the
        // click marks both; only a wholly important set is unmarked.
        const bool on = !m.all_important;
        app.engine->set_vip_senders(m.senders, on);
        for (const std::string &s : m.senders) {
            if (on)
                app.important_senders.insert(s);
            else
                app.important_senders.erase(s);
        }
        // Runs after the set is updated, since the new order of the rows is worked out from it.
        float_important_senders(app.rows, app.important_senders, app.settings.sort, local_day(wall_now()));
    }
    ImGui::Separator();
    if (show_menu_entry(kIconSpam, tr("Това е спам", "This is spam"), "", !ids.empty())) {
        // Takes out just the chosen rows, while the two block actions below take out every shown
        // row from the address or domain, chosen or not.
        remove_rows(app, [&](const MessageRow &r) { return contains_id(ids, r.id); });
        app.engine->mark_as_spam(ids);
    }
    if (show_menu_entry(kIconBlock, block_sender_label(m.senders), "", !m.senders.empty())) {
        remove_rows(app, [&](const MessageRow &r) {
            // The model's addresses are lower case, so the row's must be too before they are
            // compared.
            const std::string from = unicode_lower(r.from_addr);
            return std::find(m.senders.begin(), m.senders.end(), from) != m.senders.end();
        });
        app.engine->block_senders(m.senders);
    }
    if (m.domain) {
        const std::string label = fmt::format("{} ({})", tr("Блокирай целия домейн", "Block the whole domain"), *m.domain);
        if (show_menu_entry(kIconBlock, label, "", true)) {
            const std::string domain = *m.domain;
            remove_rows(app, [&](const MessageRow &r) { return unicode_lower(r.from_addr).ends_with(domain); });
            app.engine->block_senders({domain});
        }
    }
    ImGui::PopID();
}

}  // namespace corvid
