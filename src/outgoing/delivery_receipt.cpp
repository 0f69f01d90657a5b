// The process-wide delivery-receipt flag.
#include "outgoing/delivery_receipt.h"

#include <atomic>

namespace corvid {

namespace {
// Holds one flag that threads may set and read without a lock; relaxed order suffices because it
// guards no other data.
std::atomic<bool> g_delivery_receipt{true};
}

void set_delivery_receipt(bool wanted) { g_delivery_receipt.store(wanted, std::memory_order_relaxed); }
bool delivery_receipt_wanted() { return g_delivery_receipt.load(std::memory_order_relaxed); }

}  // namespace corvid
