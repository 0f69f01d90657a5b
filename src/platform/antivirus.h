// Scanning a file's bytes in memory with the system's antivirus before the
// file is written or opened. On Linux the scanner is ClamAV's daemon,
// reached over its local socket; where none runs, the file is not scanned
// and the caller is told so rather than told that it is clean.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvid {

struct ScanOutcome {
    enum class Verdict {
        clean,        // the scanner looked and found nothing
        threat,       // the scanner found something: the file must not be written
        not_scanned,  // no scanner could be used; the file is let through
    };
    Verdict verdict = Verdict::not_scanned;
    // For a threat: "{} „{}“ — {}" with the lead text, the file name and
    // "the file was blocked" in the interface language. Empty otherwise.
    std::string message;

    bool threat() const { return verdict == Verdict::threat; }
};

// The socket of the local ClamAV daemon (Debian's default place).
inline constexpr const char *kClamdSocket = "/run/clamav/clamd.ctl";

// Scans `bytes` named `name` with the daemon at kClamdSocket (or at the
// socket set for tests). Never fails: any trouble reaching the daemon or
// reading its answer gives not_scanned.
ScanOutcome scan_with_antivirus(std::string_view bytes, std::string_view name);
// The same with the daemon at `socket`.
ScanOutcome scan_with_clamd(const std::filesystem::path &socket, std::string_view bytes, std::string_view name);

// The notice that a file was let through without a scan: "{}: {}" with the
// file name and "not scanned for viruses" in the interface language.
std::string not_scanned_text(std::string_view name);

// Tests only: the daemon's socket (an empty path restores the default).
void set_clamd_socket_for_tests(std::filesystem::path socket);

}  // namespace corvid
