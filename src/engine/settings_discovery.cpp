// The engine task of one server discovery.
#include "engine/settings_discovery.h"

#include "autoconfig/discovery.h"

namespace corvid {

asio::awaitable<void> settings_discovery_task(Runtime &runtime, std::shared_ptr<EngineShared> shared,
                                              uint64_t request, std::string address) {
    SettingsDiscovered event;
    event.request = request;
    try {
        event.outcome = co_await discover_server_settings(runtime, std::move(address));
    } catch (...) {
        // Whatever went wrong, the editor still gets its one answer.
        event.outcome = discovery_not_found();
    }
    if (shared) shared->emit(std::move(event));
}

}  // namespace corvid
