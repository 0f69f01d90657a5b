// The draft record, its JSON document and the statements on `drafts`.
#include "store/drafts.h"

#include <bitset>
#include <utility>

#include "base/text.h"
#include "base/time.h"
#include "store/json_doc.h"

namespace corvid {

namespace {

constexpr size_t kDraftFieldCount = 13;
// Position of `updated`, the one field a document may leave out.
constexpr size_t kUpdatedField = 12;

// Calls `f(key, field)` for every field in document order; the one place that
// names the document's keys.
template <class D, class F>
void visit_draft_fields(D &d, F &&f) {
    f("id", d.id);
    f("account_id", d.account_id);
    f("to", d.to);
    f("cc", d.cc);
    f("bcc", d.bcc);
    f("subject", d.subject);
    f("body", d.body);
    f("attachments", d.attachments);
    f("in_reply_to", d.in_reply_to);
    f("references", d.references);
    f("read_receipt", d.read_receipt);
    f("priority", d.priority);
    f("updated", d.updated);
}

}  // namespace

std::string write_draft_json(const Draft &draft) {
    JsonObjectWriter w;
    visit_draft_fields(draft, [&](std::string_view key, const auto &value) { w.add(key, value); });
    return std::move(w).finish();
}

Result<Draft> read_draft_json(std::string_view text) {
    Draft d;
    std::bitset<kDraftFieldCount> present;
    auto read = read_json_object(text, [&](const std::string &key, const nlohmann::json &value) {
        bool good = true;
        size_t index = 0;
        visit_draft_fields(d, [&](std::string_view name, auto &field) {
            if (name == key) {
                present.set(index);
                good = read_json_value(value, field);
            }
            ++index;
        });
        return good;  // keys that name no field are skipped
    });
    if (!read) return std::move(read).take_error();
    present.set(kUpdatedField);
    if (!present.all())
        return fail(ErrorKind::invalid_input,
                    tr("В документа на черновата липсва поле.", "The draft document lacks a field."));
    return d;
}

Result<void> save_draft(const DbLock &db, Draft &draft) {
    draft.updated = now_unix();
    if (draft.id != 0) {
        const std::string doc = write_draft_json(draft);
        // A failed update leaves the stored version; the next save tries again.
        if (auto updated = exec_sql(db, "UPDATE drafts SET data=?, updated=? WHERE id=?", doc, draft.updated, draft.id);
            !updated.ok())
            return std::move(updated).take_error();
        if (db->changes() > 0) return {};
        // The row was deleted meanwhile: keep this save as a new row rather
        // than lose it. A failed insert leaves id 0, so the next save inserts.
        draft.id = 0;
    }
    const std::string doc = write_draft_json(draft);
    if (auto inserted = exec_sql(db, "INSERT INTO drafts(data,updated) VALUES(?,?)", doc, draft.updated);
        !inserted.ok())
        return std::move(inserted).take_error();
    // A trigger may drop the row without an error: then the last row id is
    // another row's, and nothing was written.
    if (db->changes() < 1)
        return fail(ErrorKind::store, tr("Черновата не беше записана.", "The draft was not written."));
    draft.id = db->last_insert_rowid();
    return {};
}

std::vector<Draft> list_drafts(const DbLock &db) {
    auto st = Statement::prepare(db.conn(), "SELECT id,data,updated FROM drafts ORDER BY updated DESC");
    if (!st) return {};
    std::vector<Draft> drafts;
    for (;;) {
        const auto step = st->step();
        if (step == Statement::Step::Done) break;
        if (step == Statement::Step::Error) return {};
        const auto id = st->get_int(0);
        const auto data = st->get_text(1);
        if (!id || !data) continue;
        // An unreadable document still lists, as an empty draft, so that the
        // user can open or discard it; it shows the time of the row's last
        // save, by which it is sorted too.
        auto read = read_draft_json(*data);
        Draft draft;
        if (read.ok()) {
            draft = std::move(*read);
        } else if (const auto updated = st->get_int(2)) {
            draft.updated = *updated;
        }
        draft.id = *id;
        drafts.push_back(std::move(draft));
    }
    return drafts;
}

}  // namespace corvid
