// Shared by the engine's tests: whether an account's wake-up signal fires
// within a bound, and the recorded events' texts the tests compare.
#pragma once

#include <memory>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include "engine/workers.h"
#include "net/runtime.h"

namespace corvid::test {

// True when the trigger wakes the caller within `limit`.
inline asio::awaitable<bool> woken_within(std::shared_ptr<SyncTrigger> trigger, Millis limit) {
    using namespace asio::experimental::awaitable_operators;
    auto which = co_await (trigger->wait() || sleep_for(limit));
    co_return which.index() == 0;
}

// An event recorded as "#" and its kind number.
inline const std::string kFoldersChanged = "#0", kMessagesChanged = "#1", kAccountsChanged = "#2";

}  // namespace corvid::test
