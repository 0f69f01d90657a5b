// Whether outgoing mail asks for delivery-status notifications: one
// process-wide flag, true until the settings say otherwise. The engine sets it
// from the `delivery_receipt` setting; the outbox sender reads it per message.
#pragma once

namespace corvid {

// Sets the flag.
void set_delivery_receipt(bool wanted);
// The flag's current value.
bool delivery_receipt_wanted();

}  // namespace corvid
