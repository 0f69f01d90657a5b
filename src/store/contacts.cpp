// Contacts and correspondence: the statements of `contacts` and the history
// query over `messages`.
#include "store/contacts.h"

#include "base/time.h"
#include "base/utf8.h"

namespace corvid {

namespace {

// The text with the LIKE wildcards and the escape character escaped, so that
// it matches only itself.
std::string escape_like(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The backslash is tested as well as the wildcards, since it is the escape character
        // itself: a_b@x becomes a\_b@x, which no longer matches axb@x. This works only in patterns
        // used with ESCAPE '\'.
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

// A new address starts with ?3 uses and a stored one has them added, so 4 stored uses noted with 2
// more become 6. MAX keeps the latest time even when the clock has gone back. The name is filled
// in only while the stored one is empty.
ContactUseWriter::ContactUseWriter(const DbLock &db)
    : db_(db),
      upsert_("INSERT INTO contacts(email,name,uses,last) VALUES(?1,?2,?3,?4) ON CONFLICT(email) DO UPDATE SET "
              "uses=uses+?3, last=MAX(last,?4), name=CASE WHEN contacts.name='' THEN ?2 ELSE contacts.name END") {}

Result<void> ContactUseWriter::note(std::string_view email, std::string_view name, int64_t uses) {
    const std::string_view addr = trim_unicode(email);
    if (addr.find('@') == std::string_view::npos) return ok();
    return upsert_.run(db_, addr, name, uses, now_unix());
}

Result<void> note_contact_use(const DbLock &db, std::string_view email, std::string_view name, int64_t uses) {
    // The writer is a temporary and its statement ends with this call. Code that notes many
    // addresses should hold one ContactUseWriter instead.
    return ContactUseWriter(db).note(email, name, uses);
}

Result<void> save_contact(const DbLock &db, std::string_view email, std::string_view name, std::string_view phone,
                          std::string_view company, std::string_view note) {
    const int64_t now = now_unix();
    // On an existing card uses and last stay as counted; the 1 and ?6 serve only a new row. Empty
    // arguments replace too, so an empty phone clears the stored one.
    return exec_sql(db,
                    "INSERT INTO contacts(email,name,phone,company,note,saved,uses,last) VALUES(?1,?2,?3,?4,?5,1,1,?6) "
                    "ON CONFLICT(email) DO UPDATE SET name=?2, phone=?3, company=?4, note=?5, saved=1",
                    email, name, phone, company, note, now);
}

Result<void> save_sender_card(const DbLock &db, std::string_view email, std::string_view name) {
    return exec_sql(db,
                    "INSERT INTO contacts(email,name,saved,uses,last) VALUES(?1,?2,1,1,?3) "
                    "ON CONFLICT(email) DO UPDATE SET name=CASE WHEN ?2<>'' THEN ?2 ELSE name END, saved=1",
                    email, name, now_unix());
}

std::vector<Contact> list_contacts(const DbLock &db) {
    std::vector<Contact> out;
    auto st = Statement::prepare(db.conn(),
                                 "SELECT email,name,uses,phone,company,note,saved FROM contacts ORDER BY saved DESC, "
                                 "uses DESC, last DESC LIMIT 20000");
    if (!st) return out;
    // Done and Error both end the loop, so a read that fails midway returns the contacts gathered
    // so far.
    while (st->step() == Statement::Step::Row) {
        auto email = st->get_text(0);
        auto name = st->get_text(1);
        auto uses = st->get_int(2);
        auto phone = st->get_text(3);
        auto company = st->get_text(4);
        auto note = st->get_text(5);
        auto saved = st->get_int(6);
        if (!email || !name || !uses || !phone || !company || !note || !saved) continue;
        out.push_back(Contact{std::move(*email), std::move(*name), *uses, std::move(*phone), std::move(*company),
                              std::move(*note), *saved != 0});
    }
    return out;
}

std::vector<HistoryEntry> list_correspondence(const DbLock &db, std::string_view addr, int64_t limit) {
    std::vector<HistoryEntry> out;
    // An empty address would find unrelated mail: an empty recipient list is wrapped to ", ,",
    // which the pattern "%, ,%" matches.
    if (addr.empty()) return out;
    // Recipient lists hold items "Name <addr>" or a bare "addr" joined by
    // ", ". The address must be a whole item or stand whole between angle
    // brackets, so bob@x does not find jimbob@x or bob@x.org.
    const std::string escaped = escape_like(addr);
    // The query wraps each list the same way, so first and last items match too: "Ann <ann@y>,
    // bob@x" becomes ", Ann <ann@y>, bob@x," and contains ", bob@x,". The bracketed pattern finds
    // "Bob <bob@x>".
    const std::string bare = "%, " + escaped + ",%";
    const std::string bracketed = "%<" + escaped + ">%";
    auto st = Statement::prepare(
        db.conn(),
        "SELECT id,date,subject,from_addr FROM messages WHERE from_addr=?1 COLLATE NOCASE "
        "OR (', '||to_list||',') LIKE ?2 ESCAPE '\\' OR (', '||cc_list||',') LIKE ?2 ESCAPE '\\' "
        "OR to_list LIKE ?3 ESCAPE '\\' OR cc_list LIKE ?3 ESCAPE '\\' ORDER BY date DESC LIMIT ?4");
    // ?1 takes the address unescaped because it is compared with =, while ?2 and ?3 are LIKE
    // patterns. SQLite reads a negative limit as no limit.
    if (!st || !st->bind_all(addr, bare, bracketed, limit)) return out;
    while (st->step() == Statement::Step::Row) {
        auto id = st->get_int(0);
        auto date = st->get_int(1);
        auto subject = st->get_text(2);
        auto from_addr = st->get_text(3);
        if (!id || !date || !subject || !from_addr) continue;
        out.push_back(HistoryEntry{*id, *date, std::move(*subject), std::move(*from_addr)});
    }
    return out;
}

}  // namespace corvid
