// A name for this process that no later process shares (its id and its
// start time), and the test whether the process of such a name still runs.
// Work that a process claims in the store carries the name, so that others
// can tell claims of a live process from those left by one that ended.
#pragma once

#include <string>
#include <string_view>

namespace corvid {

// "{pid}:{start time in clock ticks since boot}" of the calling process.
std::string process_owner_id();
// True when the process named by `owner` still runs (the same id and the
// same start time); false for an empty or unreadable name.
bool process_owner_alive(std::string_view owner);

}  // namespace corvid
