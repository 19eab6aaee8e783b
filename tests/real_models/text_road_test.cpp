// The small chat model of the hub, as a local model, on a meeting as the
// live transcript writes one down: speakers' labels, and the short lines a
// real meeting says again and again ("I agree", "Thank you"), with amounts
// and dates said in words. The program asks the model for the recording's
// summaries and its title and checks each answer itself; the model samples,
// so what it answers differs from one run to the next. What is checked
// here is what the program guarantees whatever the model answers: a
// summary it keeps is one (no instruction, no sentence said more often
// than the meeting says it, no number, amount or date the meeting did not
// say); a summary it refuses leaves the one saved before and says why in
// the user's words; a title holds no speaker's label and no rule of the
// prompt.
// The detailed summary checks its answers the same way, at twice the
// length: left to the quick one here, for the tier's time on two cores.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/text.hpp"
#include "db/recording.hpp"
#include "real_program.hpp"
#include "summaries/checked_summary_model.hpp"
#include "summaries/stated_facts.hpp"
#include "wording/words.hpp"

namespace ql::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A budget meeting as the live transcript holds it: 40 turns, a third of
// them an "I agree" or a "Thank you" of some kind.
const std::string kRepeatingMeeting =
    "[Speaker 1] Good morning everyone, thank you for joining the Orion budget meeting.\n"
    "[Speaker 2] Good morning.\n"
    "[Speaker 3] Good morning, thank you.\n"
    "[Speaker 1] The budget for the launch is twelve thousand euros.\n"
    "[Speaker 2] I agree.\n"
    "[Speaker 3] I agree with that.\n"
    "[Speaker 1] Priya will lead the launch from our office in Berlin.\n"
    "[Speaker 2] Thank you, Priya.\n"
    "[Speaker 3] Thank you.\n"
    "[Speaker 1] The design review is on Thursday afternoon.\n"
    "[Speaker 3] I agree.\n"
    "[Speaker 2] Can we move the review to Friday?\n"
    "[Speaker 1] No, Thursday works better for the whole team.\n"
    "[Speaker 2] Okay, I agree.\n"
    "[Speaker 3] Support answered twelve hundred questions last month.\n"
    "[Speaker 1] Thank you.\n"
    "[Speaker 2] We signed contracts with seven new partners.\n"
    "[Speaker 1] That is great news, thank you.\n"
    "[Speaker 3] I agree.\n"
    "[Speaker 1] Tom will book the conference room in Berlin.\n"
    "[Speaker 2] Thank you, Tom.\n"
    "[Speaker 3] The price of the basic plan stays at twelve euros.\n"
    "[Speaker 2] I agree with that.\n"
    "[Speaker 1] The marketing campaign starts in the second week of June.\n"
    "[Speaker 3] Thank you.\n"
    "[Speaker 2] Elena will send the comments before Friday.\n"
    "[Speaker 1] Thank you, Elena.\n"
    "[Speaker 3] I agree.\n"
    "[Speaker 1] Security testing will be done by an outside company.\n"
    "[Speaker 2] I agree with that.\n"
    "[Speaker 3] Thank you.\n"
    "[Speaker 1] Our goal is fifty thousand downloads by December.\n"
    "[Speaker 2] I agree.\n"
    "[Speaker 3] I agree.\n"
    "[Speaker 1] Any more questions?\n"
    "[Speaker 2] No, I agree with the plan.\n"
    "[Speaker 3] No questions, thank you.\n"
    "[Speaker 1] Priya will write the summary and share it with the team.\n"
    "[Speaker 2] Thank you, Priya.\n"
    "[Speaker 1] Thank you all, and have a good week.\n";

// How often the words of `line` stand in a row in `text`'s words.
std::size_t times_in(const wording::Words& text, const wording::Words& line) {
  std::size_t times = 0;
  for (auto at = text.begin(); (at = std::search(at, text.end(), line.begin(), line.end())) != text.end(); ++at)
    ++times;
  return times;
}

struct RealRoadTextTest : RealModelProgramTest {
  // The debug lines name what refused an answer.
  RealRoadTextTest() { env.set("QL_RECORDER_LOG_LEVEL", "debug"); }

  void add_meeting(const std::string& id) {
    db::Recording r;
    r.id = id;
    r.title = "Meeting " + id;
    r.kind = "recording";
    r.created_at = r.visited_at =
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    r.transcript = kRepeatingMeeting;
    ok_value("create_recording", {{"recording", json::parse(db::recording_to_json(r).dump())}});
  }

  std::string summary_file(const std::string& id, const std::string& type) {
    const auto value = ok_value("load_recording_summary_file", {{"recordingId", id}, {"summaryType", type}});
    return value.is_string() ? value.get<std::string>() : "";
  }

  // What makes `summary` no summary of the meeting, none when it is one.
  static std::optional<std::string> not_a_summary(const std::string& summary) {
    for (const char* instruction : {"summarize the key points in 3-5 concise bullet points",
                                    "provide a comprehensive summary with key decisions"})
      if (lower(summary).find(instruction) != std::string::npos) return "it holds the prompt's instruction";
    const auto meeting = wording::comparison_words(kRepeatingMeeting);
    std::map<wording::Words, std::size_t> said;
    for (const auto& line : lines_of(summary)) {
      auto words = wording::comparison_words(line);
      while (!words.empty() && std::ranges::all_of(words.front(), [](char c) { return std::isdigit(c) != 0; }))
        words.erase(words.begin());
      if (words.size() >= 4 && ++said[words] >= 3 && said[words] > times_in(meeting, words))
        return "a line is said three times, more often than in the meeting: " + line;
    }
    const auto facts = summaries::facts_stated(kRepeatingMeeting, summaries::Reading::Source);
    if (const auto unsaid = summaries::first_unsaid_fact(summary, facts))
      return "it states what the meeting did not say: " + unsaid->fact;
    return std::nullopt;
  }
};

TEST_F(RealRoadTextTest, AMeetingWhoseLinesRepeatIsSummarisedAndTitledAsTheProgramPromises) {
  start_program();
  install_local_language_model();
  add_meeting("m1");
  BridgeCaller patient(630s);

  // The quick summary, over one the page saved before. An asking that ran
  // out of the runner's time on a loaded machine says nothing of the
  // answers' checks. Whether the small model writes a summary of this
  // meeting at all is its sample's luck (SmolLM2 135M often copies the
  // lines out, labels and all): what the program makes of each answer is
  // not, and the debug lines printed below say what refused each one.
  const std::string earlier = "# Quick Summary\n\nThe summary the page saved before.";
  ok_value("save_recording_summary_file", {{"recordingId", "m1"}, {"summaryType", "quick"}, {"content", earlier}});
  std::string verdict;
  const auto at = Clock::now();
  const auto reply =
      patient.invoke(bridge, "auto_summarize_recording", {{"recordingId", "m1"}, {"summaryType", "quick"}});
  const double took = std::chrono::duration<double>(Clock::now() - at).count();
  const std::string file = summary_file("m1", "quick");
  if (!reply.value("ok", false)) {
    const std::string error = reply.value("error", "");
    EXPECT_EQ(file, earlier) << "a failed summary replaced the one saved before";
    const bool out_of_time = error.find("timed out") != std::string::npos ||
                             error.find("did not finish within") != std::string::npos;
    if (!out_of_time) EXPECT_EQ(error, summaries::kLocalModelCouldNotSummarize) << reply.dump();
    verdict = fmt::format("({:.0f} s) {}: {}", took, out_of_time ? "ran out of time" : "refused", error);
  } else {
    const auto fault = not_a_summary(file);
    EXPECT_FALSE(fault) << "the summary kept is no summary (" << fault.value_or("") << "):\n" << file;
    verdict = fmt::format("({:.0f} s) kept: {}", took, file);
  }

  // The title: the program asks again itself for an answer that holds
  // none; the user asks again for a recording left with its name.
  std::vector<std::string> titles;
  std::string title;
  for (int asked = 0; asked < 3 && title.empty(); ++asked) {
    const auto reply = patient.invoke(bridge, "generate_recording_title", {{"recordingId", "m1"}});
    EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
    title = reply.value("value", json("")).is_string() ? reply["value"].get<std::string>() : "";
    titles.push_back(title);
    const std::string t = lower(title);
    EXPECT_FALSE(t.starts_with("[") || t.starts_with("speaker ")) << "the title holds a speaker's label: " << title;
    for (const char* rule : {"output", "title case", "under 50 characters", "no quotes", "here is", "title:"})
      EXPECT_EQ(t.find(rule), std::string::npos) << "the title holds the prompt's words: " << title;
    EXPECT_FALSE(title.ends_with(":")) << title;
    if (!title.empty()) EXPECT_FALSE(wording::comparison_words(title).empty()) << "the title names nothing: " << title;
  }
  EXPECT_FALSE(title.empty()) << "three askings without a title";

  std::cout << "[real-models] quick summary " << verdict << "\n";
  for (const auto& t : titles) std::cout << "[real-models] title: \"" << t << "\"\n";
  for (const auto& line : caller.recent_logs(bridge))
    if (line.find("Summary answer") != std::string::npos || line.find("Title answer") != std::string::npos)
      std::cout << "[real-models] " << line << "\n";
  std::cout.flush();
}

}  // namespace
}  // namespace ql::test
