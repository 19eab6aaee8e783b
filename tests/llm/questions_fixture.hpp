#pragma once
// The question and live-assistant commands' world: the router's world (a
// fake local Ollama server answering for both roles) over a real library
// with its full-text index, and recordings written through the query layer.

#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/db_fixture.hpp"
#include "db/recording_queries.hpp"
#include "db/time.hpp"
#include "router_fixture.hpp"

namespace ql::llm::test {

class QuestionsTest : public RouterTest {
 protected:
  QuestionsTest() {
    db::test::seed_library(home.app_data());
    auto opened = runtime->block_on(db::open_database_in(*runtime, home.app_data(), {}));
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    database = std::make_shared<db::Database>(std::move(*opened));
    state.manage(database);
    program_services.recording_path.database->fill(database);
  }

  // Both roles on Ollama's first model, which answers `pieces`.
  void ollama_answers(const std::vector<std::string>& pieces) {
    setting("llm_backend", "ollama:llama3.2");
    setting("summarization_backend", "ollama:llama3.2");
    ollama_up();
    std::vector<std::string> lines;
    for (const auto& p : pieces) lines.push_back(FakeOllama::chunk(p, false));
    lines.push_back(FakeOllama::chunk("", true));
    ollama.on_generate(FakeOllama::stream(lines));
  }
  // The plain-text prompts Ollama was sent, in order.
  std::vector<std::string> prompts_sent() const {
    std::vector<std::string> out;
    for (const auto& request : ollama.requests_to("POST", "/api/generate"))
      out.push_back(nlohmann::json::parse(request.body).at("prompt").get<std::string>());
    return out;
  }

  static db::Recording recording(const std::string& id, const std::string& created_at, const std::string& title,
                                 const std::string& notes = "", std::optional<std::string> transcript = {}) {
    db::Recording r;
    r.id = id;
    r.title = title;
    r.notes = notes;
    r.transcript = std::move(transcript);
    r.kind = "recording";
    r.created_at = *db::parse_rfc3339(created_at);
    r.visited_at = r.created_at;
    return r;
  }
  void insert(const db::Recording& r) {
    auto inserted = runtime->block_on(db::insert_recording(*database, r));
    ASSERT_TRUE(inserted) << inserted.error().message;
  }

  void archive(const std::string& id) {
    auto archived = runtime->block_on(db::archive_recording(*database, id));
    ASSERT_TRUE(archived) << archived.error().message;
  }

  std::shared_ptr<db::Database> database;
};

}  // namespace ql::llm::test
