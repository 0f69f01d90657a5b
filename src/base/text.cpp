// The process-wide language flag.
#include "base/text.h"

#include <atomic>

namespace corvid {
namespace {
// Holds the language flag that tr() reads at each call; texts already returned keep their
// language. Relaxed order suffices, since the flag guards no other data.
std::atomic<bool> g_english{false};
}

void set_english(bool english) { g_english.store(english, std::memory_order_relaxed); }
bool is_english() { return g_english.load(std::memory_order_relaxed); }
std::string tr(std::string_view bg, std::string_view en) {
    return std::string(is_english() ? en : bg);
}

}  // namespace corvid
