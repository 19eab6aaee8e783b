#include "dazize_desktop/bridge.hpp"

namespace ql::dazize_desktop {

DazizeDesktopBridge::DazizeDesktopBridge(audio::MonotonicMillis millis, AgentLauncher launcher,
                                         std::shared_ptr<SdkPresenceStore> presence)
    : events(millis), launcher_(std::move(launcher)), presence_(std::move(presence)) {}

Task<Result<void>> DazizeDesktopBridge::initialize(Runtime& program_runtime, BridgeInitOptions options) {
  if (!launcher_) co_return fail(kSdkAgentUnavailable);
  auto launched = co_await run_blocking(program_runtime, [this, &options] { return launcher_(options); });
  if (!launched) co_return std::unexpected(launched.error());
  {
    auto s = co_await state.lock();
    s->init_options = options;
  }
  std::unique_ptr<AgentProcess> replaced;
  {
    auto r = co_await runtime.lock();
    replaced = std::exchange(r->child, std::move(*launched));
    r->initialized = true;
  }
  events.note_initialized();
  if (replaced) {
    (void)replaced->kill();
    co_await run_blocking(program_runtime, [&replaced] { (void)replaced->wait(); });
  }
  co_return Result<void>{};
}

}  // namespace ql::dazize_desktop
