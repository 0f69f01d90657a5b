// The outcome of an import of mail or contacts, as the summary notice shows it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corvid {

struct ImportSummary {
    std::vector<std::string> errors;  // one text per file, message or batch that failed
    int64_t messages = 0;             // messages added
    int64_t folders = 0;              // local folders created
    int64_t contacts = 0;             // contacts saved
};

// Told how far a long import has come: items handled so far and the total
// (0 while the total is not known).
using ImportProgress = std::function<void(int64_t done, int64_t total)>;

// The clock an import reads to see how long its open batch has been
// written; empty for std::chrono::steady_clock.
using ImportClock = std::function<std::chrono::steady_clock::time_point()>;

}  // namespace corvid
