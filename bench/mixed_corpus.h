// A generated corpus shaped like a public collection of real mail (mailing
// list traffic, newsletters and spam as they arrive): long chains of Received
// lines and list headers; plain text in US-ASCII, Latin-1 and windows-1252,
// some quoted-printable, some signed; HTML newsletters with inline pictures;
// spam in HTML, part of it base64, in Chinese, Korean, Taiwanese and Russian
// charsets with encoded words in its headers; a few attachments of tens of
// kilobytes; a few messages without a Message-ID and a few repeating an
// earlier one. The words follow a long-tailed distribution over tens of
// thousands of distinct words, as real text does, so that the full-text
// index has as much to do as with real mail. Line ends are LF, as in files
// on disk; the messages average about 6 KiB.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace corvid::bench {

// Makes mail messages one by one from a seeded random stream. The constructor fills the
// vocabulary; after that message() draws a kind and hands over to the builder for it, which joins
// headers, text and MIME parts into one string with the smaller helpers. The random choices all
// come from the one generator rng_, so a message depends on the seed and on the calls before it:
// the corpus repeats only when messages are made in the same order, and one draw more or less
// changes what follows. ids_ also carries over between messages, as the source of replies and
// repeated Message-IDs.
class MixedCorpus {
public:
    // `common` goes into about 95% of the messages' text, `rare` into
    // message `rare_at` alone (none when negative).
    MixedCorpus(uint64_t seed, std::string_view common, std::string_view rare, int rare_at)
        : rng_(seed), common_(common), rare_(rare), rare_at_(rare_at) {
        make_vocabulary();
    }

    // Message i (messages are made in order, i = 0, 1, ...).
    std::string message(int i) {
        // Of 1000 values, 0 to 644 give list mail (64.5%), 645 to 684 a newsletter (4%) and 685 to
        // 999 spam (31.5%).
        const uint64_t kind = rng_() % 1000;
        std::string m;
        if (kind < 645) m = list_message(i);
        else if (kind < 685) m = newsletter(i);
        else m = spam(i);
        return m;
    }

private:
    // [SECTION] Words

    static constexpr std::string_view kCommon[] = {
        "the",  "of",    "and",   "to",    "a",     "in",    "is",    "it",    "you",   "that",  "for",  "on",
        "with", "this",  "be",    "are",   "not",   "have",  "but",   "or",    "from",  "at",    "if",   "as",
        "can",  "your",  "will",  "all",   "there", "what",  "so",   "we",    "one",   "an",    "do",   "was",
        "they", "would", "about", "more",  "just",  "any",   "like",  "get",   "use",   "list",  "time", "email",
        "mail", "free",  "new",   "work",  "file",  "using", "which", "think", "only",  "people", "now", "some"};
    static constexpr std::string_view kSyllables[] = {
        "ka", "re", "mo", "ti", "lan", "ser", "ver", "con", "tra", "pro", "ex", "in",  "ing", "ed", "er",
        "al", "ment", "tion", "po", "da", "ne", "lu", "bi", "st", "or", "an", "ch", "ol", "ut", "ix"};

    // The common words go in first because word() favours low indexes. The made-up ones are drawn
    // from rng_, so they change with the seed. Repeats are kept: two syllables out of 30 make just
    // 900 different words, so the distinct words are fewer than the entries.
    void make_vocabulary() {
        for (std::string_view w : kCommon) vocabulary_.emplace_back(w);
        // About 40,000 made-up words, each of two to four syllables.
        for (int i = 0; i < 40000; ++i) {
            std::string w;
            const int n = 2 + static_cast<int>(rng_() % 3);
            for (int s = 0; s < n; ++s) w += kSyllables[rng_() % std::size(kSyllables)];
            vocabulary_.push_back(std::move(w));
        }
    }
    // A word: the common ones often, the rest log-uniformly (a long tail).
    std::string_view word() {
        // The views returned point into kCommon or vocabulary_; the latter isn't changed after the
        // constructor, so they stay good for the life of the object.
        if (rng_() % 3 == 0) return kCommon[rng_() % std::size(kCommon)];
        const double u = std::uniform_real_distribution<double>(0, 1)(rng_);
        // exp(u * log(n)) spreads the index evenly over orders of magnitude: with n = 40060, u =
        // 0.5 gives index 200, so about half of these draws land in the first 200 entries.
        // Rounding near u = 1 could reach n itself, hence the min() in the next line.
        const auto at = static_cast<size_t>(std::exp(u * std::log(static_cast<double>(vocabulary_.size()))));
        return vocabulary_[std::min(at, vocabulary_.size() - 1)];
    }
    // About `bytes` of text in lines of at most 72 characters, sentences
    // beginning with a capital; a line of earlier mail quoted now and then.
    std::string text(size_t bytes, bool quoting) {
        std::string out, line;
        bool start = true;
        while (out.size() + line.size() < bytes) {
            std::string w(word());
            if (start && !w.empty()) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
            // `start` serves twice: it ends this word with a mark and makes the next one begin
            // with a capital. About one word in nine ends a sentence.
            start = rng_() % 9 == 0;
            if (start) w += rng_() % 4 == 0 ? "?" : ".";
            // The 1 is the blank before the word: a line of 66 takes a word of 5 (72 in all),
            // while a word of 6 starts a new line.
            if (line.size() + w.size() + 1 > 72) {
                out += line + "\n";
                line.clear();
                if (quoting && rng_() % 10 == 0) line = "> ";
                if (rng_() % 12 == 0) out += "\n";
            }
            if (!line.empty() && line != "> ") line += ' ';
            line += w;
        }
        return out + line + "\n";
    }
    // Bytes of a legacy charset: Chinese (GB2312, Big5), Korean (EUC-KR),
    // Russian (KOI8-R) or Western (Latin-1, windows-1252) letters and blanks.
    std::string legacy_text(std::string_view charset, size_t bytes) {
        std::string out;
        size_t column = 0;
        while (out.size() < bytes) {
            // One draw feeds the whole step: in the two-byte charsets its low end picks the first
            // byte and the bits from 8 up the second.
            const uint64_t r = rng_();
            if (charset == "gb2312") {
                out += static_cast<char>(0xB0 + r % 40);
                out += static_cast<char>(0xA1 + (r >> 8) % 94);
            } else if (charset == "ks_c_5601-1987" || charset == "euc-kr") {
                out += static_cast<char>(0xB0 + r % 25);
                out += static_cast<char>(0xA1 + (r >> 8) % 94);
            } else if (charset == "big5") {
                // Trail bytes run from 0x40 to 0x7E, so they can look like ASCII characters, but
                // not like '<', '>', '&' or '=', which all lie below 0x40. HTML around this text
                // stays intact.
                out += static_cast<char>(0xA4 + r % 34);
                out += static_cast<char>(0x40 + (r >> 8) % 63);
            } else if (charset == "koi8-r") {
                // Six letters from 30 bits of r, five bits each: 0xC0 to 0xDF are the lower-case
                // Cyrillic letters.
                for (int k = 0; k < 6; ++k) out += static_cast<char>(0xC0 + (r >> (k * 5)) % 32);
            } else {
                std::string w(word());
                if (r % 3 == 0) w += static_cast<char>(0xE0 + (r >> 8) % 23);  // à to ö
                if (charset == "windows-1252" && r % 11 == 0) w = "\x93" + w + "\x94";
                out += w;
            }
            // Each step counts as 6 columns whatever its real width, so a line ends after 11 steps
            // (66 > 60). Breaks come between steps, so a two-byte character is not split.
            column += 6;
            if (column > 60) {
                out += '\n';
                column = 0;
            } else {
                out += ' ';
            }
        }
        return out + "\n";
    }

    // [SECTION] Encodings

    static std::string base64(std::string_view data) {
        static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        size_t column = 0;
        for (size_t i = 0; i < data.size(); i += 3) {
            // The cast to unsigned char matters: a negative char would spread its sign bits over
            // the other bytes of v.
            uint32_t v = static_cast<unsigned char>(data[i]) << 16;
            if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
            if (i + 2 < data.size()) v |= static_cast<unsigned char>(data[i + 2]);
            out += kAlphabet[(v >> 18) & 63];
            out += kAlphabet[(v >> 12) & 63];
            // A short last group is padded: "Ma" gives v = 0x4D6100 and comes out as TWE=.
            out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
            out += i + 2 < data.size() ? kAlphabet[v & 63] : '=';
            if ((column += 4) == 76) {
                out += '\n';
                column = 0;
            }
        }
        // The output ends with a line end, unless the input was empty, so a caller can put a
        // boundary line right after it.
        return column ? out + "\n" : out;
    }
    static std::string quoted_printable(std::string_view data) {
        std::string out;
        size_t column = 0;
        for (const char ch : data) {
            const auto c = static_cast<unsigned char>(ch);
            if (c == '\n') {
                out += '\n';
                column = 0;
                continue;
            }
            // '=' starts an escape, so it is itself written as =3D. A piece is kept whole, since a
            // soft break inside =E9 would ruin it.
            const std::string piece = (c >= 0x80 || c == '=') ? fmt::format("={:02X}", c) : std::string(1, ch);
            // 75 leaves a column for the '=' of the soft break, which keeps lines within the 76
            // that quoted-printable allows. An escape at column 73 would end at 76, so it moves to
            // the next line.
            if (column + piece.size() > 75) {
                out += "=\n";
                column = 0;
            }
            out += piece;
            column += piece.size();
        }
        return out;
    }
    static std::string encoded_word(std::string_view charset, std::string_view data) {
        std::string b = base64(data);
        // A line end inside an encoded word would cut the header line in two.
        std::erase(b, '\n');
        return fmt::format("=?{}?B?{}?=", charset, b);
    }
    std::string random_bytes(size_t n) {
        std::string out(n, '\0');
        for (char &c : out) c = static_cast<char>(rng_());
        return out;
    }

    // [SECTION] Headers

    static constexpr std::string_view kLists[] = {"ilug", "exmh-users", "fork", "razor-users", "spamassassin-talk",
                                                  "rpm-list", "secprog", "zzzzteana"};
    static constexpr std::string_view kFirst[] = {"John", "Mary", "Paul", "Anne", "Kevin", "Joe",    "Chris",
                                                  "Tom",  "Sean", "Niall", "Dan",  "Rob",  "Justin", "Matt"};
    static constexpr std::string_view kLast[] = {"Smith",  "Murphy", "Kelly", "O'Brien", "Walsh",  "Byrne",
                                                 "Ryan",   "Mason",  "Wood",  "Clarke",  "Foster", "Quinlan"};
    static constexpr std::string_view kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

    std::string date(int i) {
        // Twenty messages share a day, and a month has 28 days, so a year has 336. Message 600
        // falls on day 30, written as Wed, 3 Feb 2002; the time of day is random in each call.
        const int day = i / 20;
        return fmt::format("{}, {} {} {} {:02}:{:02}:{:02} {}", kDays[day % 7], 1 + day % 28, kMonths[(day / 28) % 12],
                           2002 + day / 336, rng_() % 24, rng_() % 60, rng_() % 60,
                           std::array{"+0100", "-0700", "+0000", "-0400", "+0200"}[rng_() % 5]);
    }
    std::string host() { return fmt::format("{}{}.example.{}", word(), rng_() % 100, rng_() % 2 ? "com" : "net"); }
    std::string received(int i) {
        std::string out;
        const int hops = 3 + static_cast<int>(rng_() % 6);
        for (int h = 0; h < hops; ++h)
            out += fmt::format(
                "Received: from {} (localhost [192.0.2.{}])\n\tby {} (Postfix) with ESMTP id {:X}\n\tfor "
                "<jm@jmason.example>; {}\n",
                host(), rng_() % 255, host(), rng_() % 0xFFFFFFFF, date(i));
        return out;
    }
    // Returns the text for a From or Cc header and leaves the bare address in `addr`, whichever of
    // the four forms is drawn. Only the address is lower-cased: Paul O'Brien gets paul.o'brien@
    // before the host.
    std::string person(std::string &addr) {
        const auto first = kFirst[rng_() % std::size(kFirst)], last = kLast[rng_() % std::size(kLast)];
        addr = fmt::format("{}.{}@{}", first, last, host());
        for (char &c : addr) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        switch (rng_() % 4) {
        case 0: return addr;
        case 1: return fmt::format("{} {} <{}>", first, last, addr);
        case 2: return fmt::format("\"{} {}\" <{}>", first, last, addr);
        default: return fmt::format("{} ({} {})", addr, first, last);
        }
    }
    // The Message-ID line: none for about 1% of the messages, an earlier
    // one again for about 0.5%.
    std::string message_id(int i) {
        const uint64_t r = rng_() % 200;
        // 0 and 1 of the 200 values give no line, and nothing enters ids_, so no reply can refer
        // to this message.
        if (r < 2) return {};
        std::string id = fmt::format("<{:x}.{}@{}>", rng_(), i, host());
        // The value 2 takes an earlier ID, if there is one; the fresh one is made anyway. A reused
        // ID is pushed again and so is more likely to be picked later.
        if (r < 3 && !ids_.empty()) id = ids_[rng_() % ids_.size()];
        ids_.push_back(id);
        return "Message-ID: " + id + "\n";
    }
    std::string body_words(size_t bytes, bool quoting, int i) {
        std::string t = text(bytes, quoting);
        if (rng_() % 100 < 95) t += fmt::format("Re the {} {}.\n", common_, rng_() % 100000);
        if (i == rare_at_) t += fmt::format("{}\n", rare_);
        return t;
    }
    // Sizes with a long tail: most a few hundred bytes to a few kilobytes.
    size_t size(double median, double spread) {
        // The log-normal distribution has its median at exp(log(median)). size(1800, 0.9) lies
        // between about 770 and 4470 bytes two times in three, and no result is below 40.
        return static_cast<size_t>(std::lognormal_distribution<double>(std::log(median), spread)(rng_)) + 40;
    }

    // [SECTION] Kinds of message

    std::string list_message(int i) {
        const std::string_view list = kLists[rng_() % std::size(kLists)];
        std::string from_addr;
        const std::string from = person(from_addr);
        std::string m = fmt::format("Return-Path: <{}-admin@lists.example.org>\nDelivered-To: jm@jmason.example\n",
                                    list);
        m += received(i);
        m += message_id(i);
        m += fmt::format("From: {}\nTo: {}@lists.example.org\n", from, list);
        if (rng_() % 5 == 0) {
            std::string cc;
            m += "Cc: " + person(cc) + "\n";
        }
        const bool reply = rng_() % 3 != 0;
        m += fmt::format("Subject: {}[{}] {} {} {}\n", reply ? "Re: " : "", list, word(), word(), word());
        // The test for an empty ids_ avoids a modulo by zero; such a reply has "Re: " in its
        // subject but no In-Reply-To.
        if (reply && !ids_.empty()) {
            const std::string &parent = ids_[rng_() % ids_.size()];
            m += fmt::format("In-Reply-To: {}\nReferences: {}\n", parent, parent);
        }
        m += "Date: " + date(i) + "\n";
        m += fmt::format(
            "Sender: {0}-admin@lists.example.org\nErrors-To: {0}-admin@lists.example.org\nX-BeenThere: "
            "{0}@lists.example.org\nX-Mailman-Version: 2.0.11\nPrecedence: bulk\nList-Help: "
            "<mailto:{0}-request@lists.example.org?subject=help>\nList-Post: <mailto:{0}@lists.example.org>\n"
            "List-Subscribe: <http://lists.example.org/mailman/listinfo/{0}>,\n\t"
            "<mailto:{0}-request@lists.example.org?subject=subscribe>\nList-Id: {0} <{0}.lists.example.org>\n"
            "List-Archive: <http://lists.example.org/pipermail/{0}/>\n",
            list);
        m += std::array{"X-Mailer: Mutt 1.4i\n", "User-Agent: Mozilla/5.0 (X11; U; Linux i686)\n",
                        "X-Mailer: Microsoft Outlook Express 6.00.2600.0000\n", ""}[rng_() % 4];
        const std::string body = body_words(size(1800, 0.9), reply, i);
        // Goes on the end of each shape unencoded: it is ASCII, has no '=' and its lines are
        // short, so it fits quoted-printable too. In the multipart shapes it lands after the
        // closing boundary, where MIME readers take it as an epilogue and not as text.
        const std::string footer = fmt::format(
            "\n_______________________________________________\n{0} mailing list\n{0}@lists.example.org\n"
            "http://lists.example.org/mailman/listinfo/{0}\n",
            list);
        // Of 100 values, 0 to 7 give quoted-printable Latin-1, 8 to 12 a signed message, 13 to 16
        // an attachment, 17 to 24 raw windows-1252 and the other 75 plain ASCII.
        const uint64_t shape = rng_() % 100;
        m += "MIME-Version: 1.0\n";
        if (shape < 8) {
            // Latin-1, quoted-printable.
            return m + "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n" +
                   quoted_printable(legacy_text("iso-8859-1", body.size())) + footer;
        }
        if (shape < 13) {
            // Signed.
            const std::string b = fmt::format("=-{:x}", rng_());
            return m + fmt::format(
                           "Content-Type: multipart/signed; micalg=pgp-sha1; protocol=\"application/pgp-signature\"; "
                           "boundary=\"{0}\"\n\nThis is a digitally signed message part.\n--{0}\nContent-Type: "
                           "text/plain; charset=us-ascii\n\n{1}\n--{0}\nContent-Type: application/pgp-signature; "
                           "name=\"signature.asc\"\n\n-----BEGIN PGP SIGNATURE-----\nVersion: GnuPG v1.0.7 "
                           "(GNU/Linux)\n\n{2}=Ab3x\n-----END PGP SIGNATURE-----\n\n--{0}--\n",
                           b, body, base64(random_bytes(64))) +
                   footer;
        }
        if (shape < 17) {
            // A patch or a small file attached.
            const std::string b = fmt::format("----=_NextPart_{:x}", rng_());
            const bool binary = rng_() % 2;
            const std::string name = binary ? fmt::format("{}.tar.gz", word()) : fmt::format("{}.diff", word());
            // Holds the part's own headers, the blank line and the content. The binary one is
            // base64, about a third larger than the size drawn; the diff is plain text.
            const std::string attached =
                binary ? "Content-Type: application/octet-stream; name=\"" + name +
                             "\"\nContent-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"" +
                             name + "\"\n\n" + base64(random_bytes(size(12000, 1.0)))
                       : "Content-Type: text/x-diff; charset=us-ascii; name=\"" + name +
                             "\"\nContent-Disposition: inline; filename=\"" + name + "\"\n\n" +
                             text(size(3000, 0.8), false);
            return m + fmt::format("Content-Type: multipart/mixed; boundary=\"{0}\"\n\n--{0}\nContent-Type: "
                                   "text/plain; charset=us-ascii\n\n{1}\n--{0}\n{2}\n--{0}--\n",
                                   b, body, attached) +
                   footer;
        }
        if (shape < 25) {
            return m + "Content-Type: text/plain; charset=windows-1252\nContent-Transfer-Encoding: 8bit\n\n" +
                   legacy_text("windows-1252", body.size()) + footer;
        }
        return m + "Content-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: 7bit\n\n" + body + footer;
    }

    // An HTML page of `paragraphs` blocks: tables, fonts, links.
    std::string html_page(int i, int paragraphs) {
        std::string h = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
                        "<style>td {font-family: Verdana, Arial; font-size: 11px}</style></head>\n"
                        "<body bgcolor=\"#FFFFFF\"><table width=\"600\" border=\"0\" cellpadding=\"4\">\n";
        // The words, hosts and numbers put in have no '<' or '&', so they need no escaping.
        for (int p = 0; p < paragraphs; ++p) {
            h += fmt::format("<tr><td><font face=\"Arial\" size=\"2\"><b>{} {}</b><br>\n", word(), word());
            h += text(size(300, 0.6), false);
            h += fmt::format("<a href=\"http://www.{}/click?id={}&amp;u={}\">{} &raquo;</a></font></td></tr>\n",
                             host(), i, rng_() % 100000, word());
        }
        return h + "</table></body></html>\n";
    }

    std::string newsletter(int i) {
        std::string from_addr;
        std::string m = "Return-Path: <bounce@news.example.com>\n" + received(i) + message_id(i);
        m += fmt::format("From: {}\nTo: jm@jmason.example\nSubject: {} {} {} - issue {}\nDate: {}\n",
                         person(from_addr), word(), word(), word(), i, date(i));
        m += "MIME-Version: 1.0\nX-Mailer: Lyris ListManager\n";
        const std::string plain = body_words(size(4000, 0.6), false, i);
        const std::string html = html_page(i, 4 + static_cast<int>(rng_() % 12));
        const std::string alt = fmt::format("----=_alt_{:x}", rng_());
        // Both parts are quoted-printable, so each attribute in the HTML changes: size="2" is sent
        // as size=3D"2".
        std::string alternative = fmt::format(
            "--{0}\nContent-Type: text/plain; charset=windows-1252\n"
            "Content-Transfer-Encoding: quoted-printable\n\n{1}\n"
            "--{0}\nContent-Type: text/html; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n{2}\n"
            "--{0}--\n",
            alt, quoted_printable(plain), quoted_printable(html));
        // Half the newsletters end here with the alternative as the whole body; the rest wrap the
        // same text in multipart/related under a second boundary.
        if (rng_() % 2) {
            return m + fmt::format("Content-Type: multipart/alternative; boundary=\"{}\"\n\n", alt) + alternative;
        }
        // With inline pictures.
        const std::string rel = fmt::format("----=_rel_{:x}", rng_());
        std::string out = m + fmt::format("Content-Type: multipart/related; boundary=\"{0}\"\n\n--{0}\nContent-Type: "
                                          "multipart/alternative; boundary=\"{1}\"\n\n{2}",
                                          rel, alt, alternative);
        const int pictures = 1 + static_cast<int>(rng_() % 4);
        // Each Content-ID joins the picture's number with i, so two messages don't share one.
        // Random bytes follow the GIF signature, so the type can be recognised but no real picture
        // is behind it. base64() ends with a line end, so the next boundary starts a line.
        for (int p = 0; p < pictures; ++p)
            out += fmt::format("--{}\nContent-Type: image/gif; name=\"img{}.gif\"\nContent-ID: <img{}.{}>\n"
                               "Content-Transfer-Encoding: base64\n\n{}",
                               rel, p, p, i, base64("GIF89a" + random_bytes(size(2500, 0.8))));
        return out + "--" + rel + "--\n";
    }

    std::string spam(int i) {
        // Order matters: the draws below take the first four for foreign mail and the last two for
        // Western.
        static constexpr std::string_view kCharsets[] = {"gb2312", "ks_c_5601-1987", "big5", "koi8-r",
                                                         "iso-8859-1", "windows-1252"};
        const bool foreign = rng_() % 4 == 0;
        const std::string_view charset = foreign ? kCharsets[rng_() % 4] : kCharsets[4 + rng_() % 2];
        std::string from_addr;
        std::string m = fmt::format("Return-Path: <{:x}@{}>\n", rng_(), host()) + received(i) + message_id(i);
        // The foreign subject asks for 20 to 49 bytes, and the encoded word names the same charset
        // as the body, so both decode alike.
        const std::string subject = foreign ? encoded_word(charset, legacy_text(charset, 20 + rng_() % 30))
                                            : fmt::format("{} {} {} {}!!", word(), word(), word(), rng_() % 1000);
        const std::string name = foreign ? encoded_word(charset, legacy_text(charset, 8)) : std::string(word());
        (void)person(from_addr);
        m += fmt::format("From: {} <{}>\n", name, from_addr);
        if (rng_() % 10) m += fmt::format("To: {}@{}\n", word(), host());
        const auto mailer = std::array{"Microsoft Outlook Express 5.50.4522.1200", "AOL 7.0", "eGroups"}[rng_() % 3];
        m += fmt::format("Subject: {}\nDate: {}\nMIME-Version: 1.0\nX-Priority: {}\nX-Mailer: {}\n", subject, date(i),
                         1 + rng_() % 3, mailer);
        // A foreign page is one block of legacy text and adds common_ itself, since it doesn't go
        // through body_words(). A Western page is ordinary HTML of 2 to 9 blocks.
        const std::string page = foreign ? "<html><body><font size=\"4\">" + legacy_text(charset, size(2500, 0.7)) +
                                               "</font><br>" + std::string(common_) + "</body></html>\n"
                                         : html_page(i, 2 + static_cast<int>(rng_() % 8));
        // 0 to 14 is HTML in base64, 15 to 44 HTML in 8bit, 45 to 59 plain text, 60 to 95 text and
        // HTML as alternatives and 96 to 99 an attachment.
        const uint64_t shape = rng_() % 100;
        if (shape < 45) {
            return m + fmt::format("Content-Type: text/html; charset=\"{}\"\nContent-Transfer-Encoding: {}\n\n{}",
                                   charset, shape < 15 ? "base64" : "8bit", shape < 15 ? base64(page) : page);
        }
        if (shape < 60) {
            return m + fmt::format("Content-Type: text/plain; charset=\"{}\"\n\n{}", charset,
                                   foreign ? legacy_text(charset, size(1500, 0.7))
                                           : body_words(size(1500, 0.7), false, i));
        }
        const std::string b = fmt::format("----=_NextPart_000_{:04X}_{:x}", rng_() % 0xFFFF, rng_());
        if (shape < 96) {
            // The text part is built from the Latin-letter vocabulary even in foreign mail; ASCII
            // letters read the same in all the charsets used here, so the label fits.
            return m + fmt::format(
                           "Content-Type: multipart/alternative; boundary=\"{0}\"\n\nThis is a multi-part message in "
                           "MIME format.\n\n--{0}\nContent-Type: text/plain; charset=\"{1}\"\n"
                           "Content-Transfer-Encoding: quoted-printable\n\n{2}\n--{0}\nContent-Type: text/html; "
                           "charset=\"{1}\"\nContent-Transfer-Encoding: base64\n\n{3}\n--{0}--\n",
                           b, charset, quoted_printable(body_words(size(900, 0.6), false, i)), base64(page));
        }
        // An attachment of tens of kilobytes: a program or a document.
        const std::string mixed = fmt::format("----=_Mixed_{:x}", rng_());
        const auto extension = std::array{"zip", "exe", "doc", "pif"}[rng_() % 4];
        const std::string file = fmt::format("{}.{}", word(), extension);
        // The closing boundary follows {3} directly because base64() ends its output with a line
        // end. A median file of about 40,000 bytes becomes some 54 KB of base64.
        return m + fmt::format("Content-Type: multipart/mixed; boundary=\"{0}\"\n\n--{0}\nContent-Type: text/plain; "
                               "charset=us-ascii\n\n{1}\n--{0}\nContent-Type: application/octet-stream; name=\"{2}\"\n"
                               "Content-Transfer-Encoding: base64\n"
                               "Content-Disposition: attachment; filename=\"{2}\"\n\n"
                               "{3}--{0}--\n",
                               mixed, body_words(size(400, 0.5), false, i), file,
                               base64(random_bytes(size(40000, 0.8))));
    }

    std::mt19937_64 rng_;
    // Copies, so the text behind the views given to the constructor need not outlive that call.
    std::string common_, rare_;
    int rare_at_;
    std::vector<std::string> vocabulary_;
    std::vector<std::string> ids_;  // Message-IDs given so far
};

}  // namespace corvid::bench
