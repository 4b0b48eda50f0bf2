#include "app/bin/settings/snapshot_and_update_parts.hpp"

#include <spdlog/spdlog.h>

#include "app/bin/settings/state_snapshot.hpp"
#include "app/bin/settings/update_flow.hpp"

namespace tessaline::settings_app {

void add_snapshot_and_update_parts(BackendParts& parts) {
  parts.build_state_snapshot = [](const BackendState& state) -> Result<nlohmann::json> {
    return build_state_snapshot(state, process_snapshot_context());
  };
  auto flow = std::make_shared<UpdateFlowServices>(default_update_flow_services());
  flow->warn = [](std::string_view message) { spdlog::warn("{}", message); };
  parts.run_update_dialog = [flow](BackendState& state, UiState& ui) -> Result<void> {
    std::optional<std::uint64_t> owner;
    if (ui.main_window)
      owner = ui.main_window->handle();
    run_update_dialog(state, *flow, owner, ui.sender);
    return {};
  };
  parts.apply_backend_result = [](BackendState& state, const WorkerDone& done) -> Result<void> {
    if (done.result)
      apply_backend_result(state, *done.result);
    return {};
  };
}

} // namespace tessaline::settings_app
