#include "program/llm_services.hpp"

#include "post_processing/post_processing.hpp"

namespace ql::program {

llm::LlmServices llm_services(platform::AppHandle& app) { return llm::make_llm_services(app); }

void manage_recording_text_steps(platform::AppHandle& app, const llm::LlmServices& llm) {
  app.state.manage(
      std::make_shared<post_processing::RecordingTextSteps>(post_processing::summaries_recording_text_steps(llm)));
}

}  // namespace ql::program
