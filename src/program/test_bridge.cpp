/*
 * Carries out the test harness's control messages. One function compares the message's "action"
 * with the names it knows, acts on the simulated shell, tray or desktop or on services found in
 * the app's state registry, and returns a JSON value or an error; actions with nothing to report
 * answer null. A capture resolve is the exception to answering when the work is done: it runs
 * detached and leaves its outcome in a static slot under a mutex, which a second action reads
 * until it is no longer null.
 */
#include "program/test_bridge.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "capture_coordination/capture_resolve.hpp"
#include "capture_coordination/capture_services.hpp"
#include "commands/reply_limits.hpp"
#include "llm/llm_services.hpp"
#include "llm/ollama.hpp"
#include "models/model_sources.hpp"
#include "upload/upload_recovery_store.hpp"
#include "window/window_specs.hpp"

namespace ql::program {
namespace {

// Maps the harness's name to the shell's event kind by an exact, case-sensitive match.
// "close_requested" is not in the table because the caller handles it earlier: it has an answer of
// its own, while these kinds are only sent.
std::optional<platform::WindowEventKind> window_event_kind(std::string_view name) {
  using K = platform::WindowEventKind;
  static constexpr std::pair<std::string_view, K> kKinds[] = {
      {"focused", K::Focused}, {"unfocused", K::Unfocused}, {"moved", K::Moved}, {"resized", K::Resized}};
  for (const auto& [n, k] : kKinds)
    if (n == name) return k;
  return std::nullopt;
}

// The last "capture_resolve" control's answer, none while it runs.
struct CaptureResolveOutcome {
  std::mutex mutex;
  // Guarded by mutex, since the task that fills it and the control that reads it can be on
  // different threads.
  std::optional<nlohmann::json> reply;
};
CaptureResolveOutcome& capture_resolve_outcome() {
  // The static outlives the control call that starts a resolve, so the reference the detached task
  // holds stays valid after that call has returned.
  static CaptureResolveOutcome outcome;
  return outcome;
}

}  // namespace

Result<nlohmann::json> test_bridge_control(platform::AppHandle& app, platform::SimShell& shell, platform::SimTray& tray,
                                           BridgeDesktop& desktop, const models::ModelServices& models,
                                           const nlohmann::json& m) {
  // m.value() throws when the key is present with another type, so a number or null is turned into
  // an ordinary error before the next line reads it. A missing action passes this check.
  if (auto a = m.find("action"); a != m.end() && !a->is_string()) return fail("the control \"action\" must be a string");
  const std::string action = m.value("action", "");
  if (action == "emit") {
    QL_TRY(app.events.emit(m.value("event", ""), m.value("payload", nlohmann::json())));
    return nlohmann::json(nullptr);
  }
  if (action == "window_event") {
    const std::string label = m.value("label", "");
    const std::string kind = m.value("kind", "");
    // The label is checked before the kind, so a message wrong in both is answered with the window
    // error.
    if (!shell.has_window(label)) return fail(fmt::format("no window \"{}\"", label));
    if (kind == "close_requested") return nlohmann::json(shell.request_close(label));
    auto k = window_event_kind(kind);
    if (!k) return fail(fmt::format("unknown window event \"{}\"", kind));
    shell.send_window_event(label, *k);
    return nlohmann::json(nullptr);
  }
  if (action == "tray") {
    if (!tray.choose(m.value("item", ""))) return fail("no such tray item");
    return nlohmann::json(nullptr);
  }
  if (action == "shell_operations") return nlohmann::json(shell.operations());
  if (action == "navigate") return nlohmann::json(QL_TRY(shell.navigate(m.value("label", ""), m.value("url", ""))));
  if (action == "hotkey") {
    // A message without "down" counts as a release; a press needs "down":true.
    const auto kind = m.value("down", false) ? platform::KeyEventKind::Press : platform::KeyEventKind::Release;
    if (!desktop.key_hook->type({{kind, platform::PhysicalKey::AltLeft}}, std::chrono::seconds(10)))
      return fail("the hot-key listener did not take the key");
    return nlohmann::json(nullptr);
  }
  if (action == "desktop") {
    int pastes = 0;
    // Only shortcuts that went to the editor count: targets 1, 1 and 2 give pastes 2, as
    // kEditorWindow is 1.
    for (const auto& target : desktop.keyboard->shortcuts())
      if (target == BridgeDesktop::kEditorWindow) ++pastes;
    auto text = desktop.clipboard->text();
    return nlohmann::json{{"clipboard", text ? nlohmann::json(*text) : nlohmann::json(nullptr)}, {"pastes", pastes}};
  }
  if (action == "model_host") {
    // Only a loopback host: the bridge never sends a download elsewhere.
    const std::string base = m.value("base", "");
    if (!base.starts_with("http://127.0.0.1:")) return fail("the model host must be http://127.0.0.1:<port>");
    auto sources = std::make_shared<models::ModelSources>();
    sources->whisper = models::whisper_model_catalogue({.hub_base = base, .whisper_cpp_owner = "owner"});
    // At most 10 MB the length check has no floor: the host's small files pass.
    for (auto& entry : sources->whisper) entry.size_mb = 1;
    // A failed fill is answered as an error instead of being ignored, so the harness knows that
    // its new base is not in use.
    if (!models.sources->fill(std::move(sources))) return fail("the model host is already set");
    return nlohmann::json(nullptr);
  }
  if (action == "command_limits") {
    // Lowered so that a test sees a limit pass in seconds; never raised
    // past the program's own.
    const auto ordinary = std::chrono::milliseconds(m.value("ordinary_ms", commands::kOrdinaryReplyLimit.count()));
    const auto model_work = std::chrono::milliseconds(m.value("model_work_ms", commands::kModelWorkLimit.count()));
    if (ordinary.count() <= 0 || ordinary > commands::kOrdinaryReplyLimit || model_work.count() <= 0 ||
        model_work > commands::kModelWorkLimit)
      return fail("the command limits must be positive and no longer than the program's own");
    commands::set_command_limits({ordinary, model_work});
    return nlohmann::json(nullptr);
  }
  if (action == "ollama_host") {
    // Only a loopback host, as for the model host.
    const std::string base = m.value("base", "");
    if (!base.starts_with("http://127.0.0.1:")) return fail("the Ollama host must be http://127.0.0.1:<port>");
    auto llm = app.state.try_get<llm::LlmServices>();
    if (!llm) return fail("the program wires no language-model services");
    if (!llm->ollama_server->fill(std::make_shared<const llm::OllamaServer>(llm::OllamaServer{base})))
      return fail("the Ollama host is already set");
    return nlohmann::json(nullptr);
  }
  if (action == "window_size") {
    // The window's size now, or the size it is created with on demand.
    const std::string label = m.value("label", "");
    // An open window answers with its live size. Without one, only "dashboard" and "dictation"
    // have a spec to fall back on, and another label answers null.
    if (auto w = shell.window(label)) return nlohmann::json{{"width", w->size.width}, {"height", w->size.height}};
    std::optional<platform::WindowSpec> spec;
    if (label == "dashboard") spec = window::dashboard_window_spec(940, 780, 700, 500, true);
    if (label == "dictation") spec = window::dictation_window_spec();
    if (spec) return nlohmann::json{{"width", spec->width}, {"height", spec->height}};
    return nlohmann::json(nullptr);
  }
  if (action == "upload_recovery") {
    auto store = app.state.try_get<upload::UploadRecoveryStore>();
    if (!store) return fail("no upload recovery store");
    const upload::UploadRecoveryKey key{m.value("environment", ""), m.value("workspaceId", ""),
                                        m.value("uploadId", "")};
    const std::string op = m.value("op", "");
    if (op == "save") {
      QL_TRY(store->save(key, m.value("url", "")));
      return nlohmann::json(nullptr);
    }
    if (op == "load") {
      // A store that fails returns its error here, while a key with no stored URL is a success
      // answered with null.
      auto url = QL_TRY(store->load(key));
      return url ? nlohmann::json(*url) : nlohmann::json(nullptr);
    }
    if (op == "location") return nlohmann::json(QL_TRY(store->location(key)).string());
    return fail(fmt::format("unknown upload recovery op \"{}\"", op));
  }
  if (action == "capture_resolve") {
    auto capture = app.state.try_get<capture_coordination::CaptureServices>();
    if (!capture) return fail("the program wires no capture services");
    // A request that does not convert returns here, before the slot is cleared, so the outcome of
    // an earlier resolve can still be read.
    auto request = QL_TRY(json::from_value<capture_coordination::ResolveCaptureRequest>(
        m.value("request", nlohmann::json(nullptr))));
    // The bridge answers on a runtime worker, which must not wait for the
    // request: it runs on its own and "capture_resolve_reply" reads it.
    auto& outcome = capture_resolve_outcome();
    {
      // Cleared before the task is spawned: cleared afterwards, it could wipe the answer of a task
      // that had already ended, and the harness would poll null for good.
      std::lock_guard lock(outcome.mutex);
      outcome.reply.reset();
    }
    spawn_detached(
        app.runtime.executor(),
        [capture, request = std::move(request), &outcome]() mutable -> Task<void> {
          auto reply = co_await capture_coordination::resolve_capture(*capture->cloud, std::move(request));
          // Nobody awaits a detached task, so a failure is stored as an answer with "ok" false;
          // otherwise the harness could not tell it from a resolve still running.
          nlohmann::json answer = reply ? nlohmann::json{{"ok", true}, {"value", json::to_value(*reply)}}
                                        : nlohmann::json{{"ok", false}, {"error", reply.error().message()}};
          // Locked only after the co_await. A mutex held across it could be released on another
          // thread and would block the polling control for the whole request.
          std::lock_guard lock(outcome.mutex);
          outcome.reply = std::move(answer);
        },
        "test bridge capture resolve");
    return nlohmann::json(nullptr);
  }
  if (action == "capture_resolve_reply") {
    auto& outcome = capture_resolve_outcome();
    std::lock_guard lock(outcome.mutex);
    // The outcome is copied, not taken, so repeated polls get the same answer until the next
    // resolve clears it. Null also stands for no resolve started yet.
    return outcome.reply.value_or(nlohmann::json(nullptr));
  }
  return fail(fmt::format("unknown control action \"{}\"", action));
}

}  // namespace ql::program
