// Starting and stopping the private Dovecot and Postfix of the live tests.
#include "support/mail_servers.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

namespace corvid::test {

namespace fs = std::filesystem;

namespace {

// Puts each value in place of its "@KEY@" mark, wherever the mark occurs: with IMAP_PORT set to
// 14300, "port = @IMAP_PORT@" becomes "port = 14300". A mark whose key is not in `values` stays in
// the text, and a key without a mark does nothing, so one map can serve several templates.
std::string fill_template(const fs::path &file, const std::map<std::string, std::string> &values) {
    std::string text = read_file(file);
    for (const auto &[key, value] : values) {
        const std::string mark = "@" + key + "@";
        // The search goes on behind the inserted value, so a value that held its own mark would
        // not be replaced again without end.
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    }
    return text;
}

fs::path script(const std::string &name) { return fs::path(CORVID_TEST_SCRIPTS) / name; }

// A uid may have no passwd entry, as happens in containers; its number then stands in for the
// name.
std::string user_name(uid_t uid) {
    const passwd *pw = ::getpwuid(uid);
    return pw ? pw->pw_name : std::to_string(uid);
}

// Hands `path` to the user and the user's primary group. An unknown user and a refused chown both
// give false.
bool chown_to(const fs::path &path, const char *user) {
    const passwd *pw = ::getpwnam(user);
    return pw && ::chown(path.c_str(), pw->pw_uid, pw->pw_gid) == 0;
}

// Dovecot's own capabilities after login, less MOVE, UIDPLUS and IDLE (the
// list before login is taken from the same setting).
constexpr const char *kLimitedCapabilities =
    "protocol imap {\n"
    "  imap_capability = IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE SORT SORT=DISPLAY THREAD=REFERENCES "
    "THREAD=REFS THREAD=ORDEREDSUBJECT MULTIAPPEND URL-PARTIAL CATENATE UNSELECT CHILDREN NAMESPACE "
    "LIST-EXTENDED I18NLEVEL=1 CONDSTORE QRESYNC ESEARCH ESORT SEARCHRES WITHIN CONTEXT=SEARCH LIST-STATUS "
    "BINARY SNIPPET=FUZZY PREVIEW=FUZZY PREVIEW STATUS=SIZE SAVEDATE LITERAL+ NOTIFY SPECIAL-USE\n"
    "}\n";

// A doveadm search query for one message.
std::string uid_query(const std::string &mailbox, uint32_t uid) {
    // The result goes into a shell command line, so the mailbox name is quoted; the uid is only
    // digits and needs no quotes.
    return "mailbox " + shell_quote(mailbox) + " uid " + std::to_string(uid);
}

}  // namespace

// Each step that fails leaves its reason in error_ and returns early, which is what ok() looks at.
// The object still counts as constructed then, so the destructor runs and stop() has to cope with
// servers that were never started.
MailServers::MailServers(bool with_smtp, DovecotVariant variant) : variant_(variant) {
    if (dir_.path().empty()) {
        error_ = "no temporary folder";
        return;
    }
    // The servers' own users must be able to walk into the folder.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(root() / "certs");
    TestCa ca(root() / "certs");
    if (!ca.ok()) {
        error_ = "could not make the test CA";
        return;
    }
    ca_cert_ = ca.cert();
    server_ = ca.issue("server", "localhost", "DNS:localhost,DNS:mail.corvid.test,IP:127.0.0.1");
    if (server_.cert.empty()) {
        error_ = "could not make the server certificate";
        return;
    }
    fs::permissions(server_.key, fs::perms::owner_read | fs::perms::owner_write);
    trust_only(ca_cert_);
    // Dovecot has to come first: the Postfix configuration contains lmtp_port and auth_port, which
    // start_dovecot() chooses. Both functions set error_ themselves when they fail.
    if (!start_dovecot()) return;
    if (with_smtp && !start_postfix()) return;
}

MailServers::~MailServers() { stop(); }

// Postfix goes first because it depends on Dovecot for delivery and logins.
void MailServers::stop() {
    postfix_.stop();
    dovecot_.stop();
}

// Chooses the ports, writes the configuration for them, starts the daemon and returns true only
// once every port accepts connections. What differs between a root and an ordinary run is settled
// before the template is filled.
bool MailServers::start_dovecot() {
    imap_port = free_port();
    imaps_port = free_port();
    pop3_port = free_port();
    pop3s_port = free_port();
    lmtp_port = free_port();
    auth_port = free_port();
    const bool root_user = ::geteuid() == 0;
    const fs::path d = root() / "dovecot";
    fs::create_directories(d / "run");
    fs::create_directories(d / "state");
    fs::create_directories(root() / "mail");
    // The user file exists, still empty, before Dovecot starts; add_user() fills it later while
    // the server runs.
    write_file(d / "users", "");
    // Without root the servers can't change user, so mail, internal and login processes all run as
    // the user of the test.
    std::string mail_uid = std::to_string(::getuid()), mail_gid = std::to_string(::getgid());
    std::string internal_user = user_name(::getuid()), login_user = internal_user, extra;
    if (root_user) {
        // Mail is kept by an unprivileged user, as on a real server.
        const passwd *nobody = ::getpwnam("nobody");
        // The ids are copied out at once, because getpwnam returns a pointer to storage that a
        // later lookup may overwrite.
        if (nobody) {
            mail_uid = std::to_string(nobody->pw_uid);
            mail_gid = std::to_string(nobody->pw_gid);
            // The mail folder was made by root, so without this the mail user could not create
            // mailboxes in it.
            if (::chown((root() / "mail").c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                error_ = "could not hand the mail folder to nobody";
                return false;
            }
        }
        // These are Dovecot's customary accounts: one for its internal processes and a separate
        // one for the processes that talk to clients before login.
        internal_user = "dovecot";
        login_user = "dovenull";
    } else {
        // Only root may chroot, so the login services get an empty chroot setting here; with one
        // set they could not start for an ordinary user.
        extra = "service imap-login {\n  chroot =\n}\nservice pop3-login {\n  chroot =\n}\n";
    }
    // INSTANCE reuses the IMAP port as a number that differs between servers running at the same
    // time. For the usual variant PREFIX and IMAP_PROTOCOL are empty, so their marks simply vanish
    // from the configuration.
    const std::string conf = fill_template(script("dovecot.conf.in"),
                                           {{"ROOT", root().string()},
                                            {"INSTANCE", std::to_string(imap_port)},
                                            {"INTERNAL_USER", internal_user},
                                            {"LOGIN_USER", login_user},
                                            {"MAIL_UID", mail_uid},
                                            {"MAIL_GID", mail_gid},
                                            {"EXTRA", extra},
                                            {"SEPARATOR", std::string(1, separator())},
                                            {"PREFIX", variant_.dotted ? "INBOX." : ""},
                                            {"IMAP_PROTOCOL", variant_.limited ? kLimitedCapabilities : ""},
                                            {"IMAP_PORT", std::to_string(imap_port)},
                                            {"IMAPS_PORT", std::to_string(imaps_port)},
                                            {"POP3_PORT", std::to_string(pop3_port)},
                                            {"POP3S_PORT", std::to_string(pop3s_port)},
                                            {"LMTP_PORT", std::to_string(lmtp_port)},
                                            {"AUTH_PORT", std::to_string(auth_port)}});
    write_file(d / "dovecot.conf", conf);
    // With -F the daemon stays in the foreground, so the process held in dovecot_ is the server
    // itself and stop() can end it. What it prints goes to dovecot.out, which the error message
    // below quotes.
    dovecot_ = ChildProcess({"dovecot", "-F", "-c", (d / "dovecot.conf").string()}, (root() / "dovecot.out").string());
    // The first port that stays closed ends the start. The error joins the daemon's output and its
    // log, since a mistake in the configuration may be reported before the log is in use. The
    // process itself is left for the destructor to stop.
    for (uint16_t port : {imap_port, imaps_port, pop3_port, pop3s_port, lmtp_port, auth_port}) {
        if (!wait_for_port(port)) {
            error_ = "Dovecot did not start: " + read_file(root() / "dovecot.out") + dovecot_log();
            return false;
        }
    }
    return true;
}

// Needs a finished start_dovecot() for the LMTP and AUTH ports, and root because Postfix's master
// daemon runs its services under several users.
bool MailServers::start_postfix() {
    if (::geteuid() != 0) {
        error_ = "the test Postfix needs root";
        return false;
    }
    submission_port = free_port();
    submissions_port = free_port();
    smtp_plain_port = free_port();
    smtp_trace_port = free_port();
    smtp_nodsn_port = free_port();
    const fs::path p = root() / "postfix";
    fs::create_directories(p / "conf");
    fs::create_directories(p / "spool");
    fs::create_directories(p / "data");
    // Postfix's unprivileged processes keep their own files in the data folder, so it must belong
    // to the postfix user.
    if (!chown_to(p / "data", "postfix")) {
        error_ = "no postfix user";
        return false;
    }
    // Both templates are filled from this one map.
    const std::map<std::string, std::string> values = {{"ROOT", root().string()},
                                                       {"LMTP_PORT", std::to_string(lmtp_port)},
                                                       {"AUTH_PORT", std::to_string(auth_port)},
                                                       {"SUBMISSION_PORT", std::to_string(submission_port)},
                                                       {"SUBMISSIONS_PORT", std::to_string(submissions_port)},
                                                       {"SMTP_PLAIN_PORT", std::to_string(smtp_plain_port)},
                                                       {"SMTP_TRACE_PORT", std::to_string(smtp_trace_port)},
                                                       {"SMTP_NODSN_PORT", std::to_string(smtp_nodsn_port)}};
    write_file(p / "conf" / "main.cf", fill_template(script("postfix-main.cf.in"), values));
    write_file(p / "conf" / "master.cf", fill_template(script("postfix-master.cf.in"), values));
    // The queue folders as Postfix's own installer makes them, then the
    // master daemon in the foreground (it stays in this test's process group).
    const passwd *pf = ::getpwnam("postfix");
    // `pf` points to storage that the next passwd lookup may overwrite. The table below copies its
    // ids, so no call such as chown_to(), which does a lookup of its own, may come in between.
    const group *drop = ::getgrnam("postdrop");
    if (!pf || !drop) {
        error_ = "no postfix user or postdrop group";
        return false;
    }
    struct QueueDir {
        const char *name;
        mode_t mode;
        uid_t uid;
        gid_t gid;
    };
    // Most queue folders are open to the postfix user alone. Members of postdrop may add files to
    // maildrop (0730) but not list it, and may only pass through public (0710), which is how the
    // unprivileged Postfix commands hand in mail and reach the daemons. The pid folder belongs to
    // root.
    const QueueDir dirs[] = {
        {"active", 0700, pf->pw_uid, pf->pw_gid},   {"bounce", 0700, pf->pw_uid, pf->pw_gid},
        {"corrupt", 0700, pf->pw_uid, pf->pw_gid},  {"defer", 0700, pf->pw_uid, pf->pw_gid},
        {"deferred", 0700, pf->pw_uid, pf->pw_gid}, {"flush", 0700, pf->pw_uid, pf->pw_gid},
        {"hold", 0700, pf->pw_uid, pf->pw_gid},     {"incoming", 0700, pf->pw_uid, pf->pw_gid},
        {"private", 0700, pf->pw_uid, pf->pw_gid},  {"saved", 0700, pf->pw_uid, pf->pw_gid},
        {"trace", 0700, pf->pw_uid, pf->pw_gid},    {"maildrop", 0730, pf->pw_uid, drop->gr_gid},
        {"public", 0710, pf->pw_uid, drop->gr_gid}, {"pid", 0755, 0, 0},
    };
    for (const auto &d : dirs) {
        const fs::path path = p / "spool" / d.name;
        // mkdir takes the umask off the mode: with umask 022, maildrop's 0730 would end up as 0710
        // and the group could no longer write. The chmod sets the full mode again. An existing
        // folder counts as a failure, so the spool must be fresh.
        if (::mkdir(path.c_str(), d.mode) != 0 || ::chown(path.c_str(), d.uid, d.gid) != 0 ||
            ::chmod(path.c_str(), d.mode) != 0) {
            error_ = "could not make the Postfix queue folder " + path.string();
            return false;
        }
    }
    // The path is written out because Postfix keeps its daemons outside the usual PATH. The output
    // lands in postfix.out for the error message below.
    postfix_ = ChildProcess({"/usr/lib/postfix/sbin/master", "-c", (p / "conf").string(), "-d"},
                            (root() / "postfix.out").string());
    // The number of entries also matters further down: each port's successful check is one
    // connection that the log should show.
    const uint16_t ports[] = {submission_port, submissions_port, smtp_plain_port, smtp_trace_port, smtp_nodsn_port};
    for (uint16_t port : ports) {
        if (!wait_for_port(port)) {
            error_ = "Postfix did not start: " + read_file(root() / "postfix.out") + postfix_log();
            return false;
        }
    }
    // Set only when all ports have answered; has_smtp() and submit_message() go by it.
    smtp_started_ = true;
    // The readiness checks above were connections too: wait until Postfix has
    // logged them, so that later counts start from a settled number.
    for (int i = 0; i < 100 && smtp_connections() < static_cast<int>(std::size(ports)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Also reached when the log has not shown all the checks after 100 waits of 50 ms, about 5 s:
    // the wait only steadies later counts and its end is no failure.
    return true;
}

// Rewrites the whole user file: the lines of other users are kept in order and the new line goes
// last. Adding u1 with password c to "u1:{PLAIN}a" and "u2:{PLAIN}b" leaves u2's line followed by
// "u1:{PLAIN}c".
void MailServers::add_user(const std::string &login, const std::string &password) {
    const fs::path users = root() / "dovecot" / "users";
    std::string text = read_file(users), kept;
    // Replace an existing line of the same user.
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a line break ends at the end of the text; `pos` then moves past it
        // and the loop stops.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        // The colon belongs to the comparison, so replacing "u1" leaves "u10" alone. Blank lines
        // are dropped.
        if (!line.starts_with(login + ":") && !line.empty()) kept += line + "\n";
        pos = end + 1;
    }
    // {PLAIN} tells Dovecot that the password is stored as it is, not hashed. Colons separate the
    // fields of the line, hence the ban on them in the login and password.
    kept += login + ":{PLAIN}" + password + "\n";
    write_file(users, kept);
    // Dovecot looks at its user file again only in a later second than its
    // last lookup: a user added in the same second as that lookup is unknown
    // for up to a second, and whatever a test does with it at once fails.
    for (int i = 0; i < 30 && doveadm("user " + shell_quote(login)) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

Account MailServers::account(const std::string &login, const std::string &password, AccountKind kind,
                             Security in_sec, Security out_sec) const {
    Account a;
    a.id = 0;
    a.name = login;
    a.email = login + "@" + kTestDomain;
    a.kind = kind;
    a.in_host = "127.0.0.1";
    a.out_host = "127.0.0.1";
    a.in_sec = in_sec;
    a.out_sec = out_sec;
    // STARTTLS begins on the plain port and switches to TLS there, so only implicit TLS needs the
    // other port: IMAP with StartTls gets imap_port, with Tls imaps_port.
    if (kind == AccountKind::Pop3)
        a.in_port = in_sec == Security::Tls ? pop3s_port : pop3_port;
    else
        a.in_port = in_sec == Security::Tls ? imaps_port : imap_port;
    // Sending has a port for each mode, unlike receiving: StartTls goes to submission_port and no
    // encryption to smtp_plain_port. All three are 0 when Postfix was not started.
    a.out_port = out_sec == Security::Tls        ? submissions_port
                 : out_sec == Security::StartTls ? submission_port
                                                 : smtp_plain_port;
    // The bare login, as it stands in the user file, not the full address.
    a.username = login;
    a.password = password;
    a.enabled = true;
    return a;
}

// `args` reaches the shell as it is, so callers quote every part that could hold special
// characters. The -c option points doveadm at this bed's configuration instead of the system's.
int MailServers::doveadm(const std::string &args, std::string *out) const {
    return run_command("doveadm -c " + shell_quote((root() / "dovecot" / "dovecot.conf").string()) + " " + args, out);
}

std::string MailServers::mailbox(const std::string &name) const {
    // Only the exact spelling is exempt: in the dotted variant "inbox" would become "INBOX.inbox".
    if (!variant_.dotted || name == "INBOX") return name;
    std::string dotted = name;
    for (char &c : dotted)
        if (c == '/') c = '.';
    return "INBOX." + dotted;
}

bool MailServers::add_flags(const std::string &login, const std::string &mailbox, uint32_t uid,
                            const std::string &flags) const {
    // Flags need the quoting as much as names do: the shell would otherwise eat the backslash of
    // \Seen and expand $Label1 as a variable.
    return doveadm("flags add -u " + shell_quote(login) + " " + shell_quote(flags) + " " + uid_query(mailbox, uid)) == 0;
}

bool MailServers::remove_flags(const std::string &login, const std::string &mailbox, uint32_t uid,
                               const std::string &flags) const {
    return doveadm("flags remove -u " + shell_quote(login) + " " + shell_quote(flags) + " " +
                   uid_query(mailbox, uid)) == 0;
}

bool MailServers::expunge(const std::string &login, const std::string &mailbox, uint32_t uid) const {
    // Removes the message directly; it needs no \Deleted flag first.
    return doveadm("expunge -u " + shell_quote(login) + " " + uid_query(mailbox, uid)) == 0;
}

bool MailServers::move_message(const std::string &login, const std::string &from, uint32_t uid,
                               const std::string &to) const {
    // doveadm wants the destination before the query that picks the message, the reverse of this
    // method's parameters.
    return doveadm("move -u " + shell_quote(login) + " " + shell_quote(to) + " " + uid_query(from, uid)) == 0;
}

bool MailServers::create_mailbox(const std::string &login, const std::string &mailbox) const {
    return doveadm("mailbox create -u " + shell_quote(login) + " " + shell_quote(mailbox)) == 0;
}

bool MailServers::delete_mailbox(const std::string &login, const std::string &mailbox) const {
    return doveadm("mailbox delete -u " + shell_quote(login) + " " + shell_quote(mailbox)) == 0;
}

bool MailServers::rename_mailbox(const std::string &login, const std::string &from, const std::string &to) const {
    return doveadm("mailbox rename -u " + shell_quote(login) + " " + shell_quote(from) + " " + shell_quote(to)) == 0;
}

// Asks doveadm for the uid field of all messages and reads the numbers out of its text: "uid: 7"
// and "uid: 3" on two lines give 3 and 7. A failed command looks the same as an empty mailbox.
std::vector<uint32_t> MailServers::uids(const std::string &login, const std::string &mailbox) const {
    std::string out;
    std::vector<uint32_t> found;
    if (doveadm("fetch -u " + shell_quote(login) + " uid mailbox " + shell_quote(mailbox) + " ALL", &out) != 0)
        return found;
    // One "uid: N" line per message.
    for (size_t at = out.find("uid: "); at != std::string::npos; at = out.find("uid: ", at + 1))
        found.push_back(static_cast<uint32_t>(std::stoul(out.substr(at + 5))));
    std::sort(found.begin(), found.end());
    return found;
}

// 0 can stand for failure because IMAP allows no UIDVALIDITY of 0.
uint32_t MailServers::uidvalidity(const std::string &login, const std::string &mailbox) const {
    std::string out;
    if (doveadm("mailbox status -u " + shell_quote(login) + " uidvalidity " + shell_quote(mailbox), &out) != 0)
        return 0;
    const size_t at = out.find("uidvalidity=");
    if (at == std::string::npos) return 0;
    // 12 is the length of "uidvalidity="; stoul stops at the first character that is not a digit,
    // so text after the number does no harm.
    return static_cast<uint32_t>(std::stoul(out.substr(at + 12)));
}

// The message goes in through standard input, so its bytes never pass through shell quoting. Each
// call overwrites the same file, so two calls on one object must not overlap.
bool MailServers::save_message(const std::string &login, const std::string &mailbox, const std::string &raw) const {
    const fs::path file = root() / "message.eml";
    write_file(file, raw);
    ::chmod(file.c_str(), 0644);  // doveadm reads it as the mail user
    std::string out;
    return doveadm("save -u " + shell_quote(login) + " -m " + shell_quote(mailbox) + " < " + shell_quote(file.string()),
                   &out) == 0;
}

bool MailServers::submit_message(const std::string &recipient, const std::string &raw) const {
    if (!smtp_started_) return false;
    const fs::path file = root() / "submit.eml";
    write_file(file, raw);
    // The "--" ends the options, so a recipient that starts with "-" is still read as an address.
    // Success means that Postfix took the message into its queue; delivery follows later, and a
    // test has to wait for it.
    return run_command("sendmail -C " + shell_quote((root() / "postfix" / "conf").string()) + " -- " +
                       shell_quote(recipient) + " < " + shell_quote(file.string())) == 0;
}

// Counts over the whole log on every call, the constructor's own port checks included, so tests
// should compare two counts. The "]: " in front keeps "disconnect from" lines out.
int MailServers::smtp_connections() const {
    const std::string log = postfix_log();
    int n = 0;
    for (size_t at = log.find("]: connect from "); at != std::string::npos; at = log.find("]: connect from ", at + 1)) ++n;
    return n;
}

std::string MailServers::dovecot_log() const { return read_file(root() / "dovecot.log"); }
std::string MailServers::postfix_log() const { return read_file(root() / "postfix.log"); }

}  // namespace corvid::test
