// The engine task that runs server discovery for the account editor and
// answers it with one event.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "engine/shared.h"
#include "net/runtime.h"

namespace corvid {

// The engine task of one discovery: runs it for `address` and sends exactly
// one SettingsDiscovered event carrying `request` and the outcome.
asio::awaitable<void> settings_discovery_task(Runtime &runtime, std::shared_ptr<EngineShared> shared,
                                              uint64_t request, std::string address);

}  // namespace corvid
