#pragma once
// The records a model-work body hands down to the language model. Under
// the model-work limit a call keeps the time its local runs wait for a
// place (core/held_time.hpp), which the limit leaves out; the body hands
// down a copy of the wired record whose language-model services carry
// that held time, so the wait is held wherever the run is made. A call
// without held time gets the wired record itself.

#include <memory>

#include "commands/command.hpp"
#include "commands/services.hpp"
#include "llm/llm_services.hpp"
#include "summaries/summaries_services.hpp"

namespace ql::commands::bodies {

inline std::shared_ptr<llm::LlmServices> model_work_llm(const Call& call) {
  auto record = services<llm::LlmServices>(call);
  if (!call.held_time()) return record;
  auto own = std::make_shared<llm::LlmServices>(*record);
  own->held_time = call.held_time();
  return own;
}

inline std::shared_ptr<summaries::SummariesServices> model_work_summaries(const Call& call) {
  auto record = services<summaries::SummariesServices>(call);
  if (!call.held_time()) return record;
  auto own = std::make_shared<summaries::SummariesServices>(*record);
  own->llm.held_time = call.held_time();
  return own;
}

}  // namespace ql::commands::bodies
