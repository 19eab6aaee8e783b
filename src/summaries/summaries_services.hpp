#pragma once
// What the summaries work with: the runtime (clock, blocking pool), the
// event bus the generations report on, the settings stores, the library's
// database (a recording's folder and stored transcript), the language-model
// services (the router, its readiness), and the calls they make into the
// subsystems around them. Built once by the program's wiring
// (src/program/), which puts it under management for the summary, notes
// and chat commands and hands it to post-processing for the automatic title
// and summary.
//
//   Task<Result<std::string>> summarize(Call& call) {
//     auto summaries = services<summaries::SummariesServices>(call);
//     co_return co_await summaries::summarize_transcript(*summaries, ...);
//   }
//
// Every member is a reference to a program-lifetime part, a shared pointer
// or a function over such parts: a copy refers to the same services, so a
// task that outlives its caller takes the record by value.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "auth/workspace_context.hpp"
#include "cloud/workspace_context.hpp"
#include "core/error.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "core/service_slot.hpp"
#include "core/settings_store.hpp"
#include "db/database.hpp"
#include "llm/llm_services.hpp"
#include "platform/app_handle.hpp"

namespace ql::summaries {

// The calls into subsystems whose entry points still take the application
// handle: the signed-in workspace. Each member goes once its subsystem
// takes a services record of its own (the record then holds that record
// instead).
struct NeighbourCalls {
  // The selected workspace with its environment; none when none is
  // selected or the settings cannot be read.
  std::function<std::optional<cloud::CloudWorkspaceContext>()> current_workspace;
  // The signed-in request context for a workspace.
  std::function<Task<auth::WorkspaceContextOutcome>(cloud::CloudWorkspaceContext workspace)> resolve_workspace;
};

// The calls over the cloud services record, as the program and the tests
// wire them.
NeighbourCalls neighbour_calls(std::shared_ptr<const cloud::CloudServices> cloud);

struct SummariesServices {
  Runtime& runtime;
  EventBus& events;
  SettingsStores& settings;
  // Never null; empty until set-up opens the library (and in safe mode),
  // and again once shut-down closes it: a recording's folder is then the
  // data folder's, and it has no stored transcript.
  std::shared_ptr<WeakServiceSlot<db::Database>> database;
  // The router the summaries' model runs on (router_summary_model), its
  // readiness check and the summarisation backend's settings.
  llm::LlmServices llm;
  NeighbourCalls calls;

  Clock& clock() const { return runtime.clock(); }
};

}  // namespace ql::summaries
