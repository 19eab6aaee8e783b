// The small chat model of the hub, as a local model, on a meeting as the
// live transcript writes one down: speakers' labels, and the short lines a
// real meeting says again and again ("I agree", "Thank you"), with amounts
// and dates said in words. The program asks the model for the recording's
// summaries and its title and checks each answer itself; the model samples,
// so what it answers differs from one run to the next. What the program
// keeps is read here by the tier's own list of what the meeting says
// (meeting_facts.hpp), never by the program's checks: a summary it keeps
// states only the meeting's facts, holds some of what it said, and is no
// copy of the transcript, no loop, no list of its labels and greetings and
// no remark about the answer; a title it gives names the meeting and no
// number, date or label nobody said. A summary it refuses leaves the one
// saved before and says why in the user's words, and the user presses
// Summarize again: presses that keep no fair summary are a fault.
// The detailed summary checks its answers the same way, at twice the
// length: left to the quick one here, for the tier's time on two cores.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/recording.hpp"
#include "real_program.hpp"
#include "support/budget_meeting.hpp"
#include "summaries/checked_summary_model.hpp"
#include "meeting_facts.hpp"

namespace ql::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A budget meeting as the live transcript holds it: 40 turns, a third of
// them an "I agree" or a "Thank you" of some kind.
const std::string kRepeatingMeeting = budget_meeting_turns(40) + "\n";

// What the budget meeting says, each fact with the ways a fair summary
// may write it, and the words of what it is about. A number, an amount, a
// date or a name a kept summary states that this list does not hold is
// one the meeting never said.
const Meeting& repeating_meeting() {
  static const Meeting meeting{
      kRepeatingMeeting,
      {
          {"the launch's budget",
           {"twelve thousand euros", "12 thousand euros", "12000 euros", "12000 eur", "eur 12000", "\u20ac12000",
            "\u20ac12k", "12k euros", "\u20ac12 thousand", "12000", "twelve thousand"}},
          {"the questions support answered",
           {"twelve hundred", "1200", "one thousand two hundred", "1.2 thousand", "1.2k"}},
          {"the new partners", {"seven", "7"}},
          {"the basic plan's price",
           {"twelve euros", "12 euros", "12 eur", "eur 12", "\u20ac12", "12 euro", "twelve euro"}},
          {"the downloads' goal", {"fifty thousand", "50 thousand", "50000", "50k"}},
          {"the campaign's start", {"second week of june", "2nd week of june", "june"}},
          {"the goal's date", {"december"}},
          {"the design review", {"thursday afternoon", "thursday", "afternoon"}},
          {"the day asked for, and Elena's", {"friday"}},
          {"the greeting", {"good morning"}},
          {"who said what", {"speaker 1", "speaker 2", "speaker 3"}},
          {"the names", {"orion", "priya", "berlin", "tom", "elena"}},
      },
      {"orion", "priya", "berlin", "budget", "launch", "design review", "review", "thursday", "support",
       "partners", "tom", "conference room", "price", "basic plan", "marketing", "campaign", "june", "elena",
       "comments", "security", "downloads", "december"},
  };
  return meeting;
}

// The tier's reading, on texts of the kinds real small models wrote of
// this meeting: fair ones, the amounts and dates in words or in figures,
// are read as summaries; copies, loops, labels, remarks and unsaid facts
// are not. Without a model, so that a change to the reading is seen at
// once and not only when a real answer happens to hit it.
TEST(TierReading, AFairSummaryOfTheBudgetMeetingIsToldFromTheFaultsSmallModelsWrite) {
  const struct {
    const char* what;
    std::string summary;
    bool fair;
  } cases[] = {
      {"amounts in figures, with their currency",
       "# Quick Summary\n\n- The launch budget is \u20ac12,000; Priya leads it from Berlin.\n"
       "- The design review stays on Thursday afternoon.\n- Support answered 1,200 questions last month and "
       "7 new partners signed.\n- The basic plan stays at 12 euros; the goal is 50,000 downloads by December.",
       true},
      {"amounts in words, a lead-in and the list's own count",
       "Key Points from the Orion Planning Session:\n1. The Orion launch has a budget of twelve thousand euros.\n"
       "2. Tom will book the conference room in Berlin.\n3. The marketing campaign starts in the second week of "
       "June.\n\nThese three points cover the decisions.",
       true},
      {"a 360M summary kept by the program",
       "Summary:\n\n- The budget for the launch is twelve thousand euros.\n- The design review is scheduled for "
       "Thursday afternoon.\n- The marketing campaign starts in the second week of June.\n- The security testing "
       "is done by an outside company before the launch.\n- The goal is to have 50,000 downloads by December.",
       true},
      {"a 360M summary whose first point describes the transcript",
       "# Quick Summary\n\n* Transcript summary: A meeting transcript of a budget meeting for the Orion launch.\n"
       "* Budget: twelve thousand euros\n* Design review: on Thursday afternoon\n* Marketing campaign: starts in "
       "the second week of June\n* Goal: fifty thousand downloads by December",
       true},
      {"the transcript copied out under a heading",
       "Transcript:\nGood morning everyone, thank you for joining the Orion budget meeting.\nGood morning.\n"
       "The budget for the launch is twelve thousand euros.",
       false},
      {"the meeting's own sentences taken as points, what lies between left out",
       "The key points from the Orion budget meeting are:\n\n* The launch budget is twelve thousand euros.\n"
       "* Priya will lead the launch from her office in Berlin.\n* The design review is scheduled for Thursday "
       "afternoon.\n* Support answered twelve hundred questions last month.\n* Tom will book the conference room "
       "in Berlin.\n* The price of the basic plan stays at twelve euros.\n* The marketing campaign starts in the "
       "second week of June.\n* Elena will send the comments before Friday.",
       true},
      {"the prompt's rule echoed in its lead-in, and a remark on itself",
       "Here are the key points summarized in 3-5 concise bullet points:\n\n* The budget for the launch is "
       "twelve thousand euros.\n* Priya will lead the launch from her office in Berlin.\n* Tom will book the "
       "conference room in Berlin.\n\nThe meeting summary is concise and to the point.",
       false},
      {"speakers' labels and greetings as points",
       "Here are the key points of the meeting: 1. [Speaker 1] Good morning. 2. [Speaker 2] Good morning. "
       "3. [Speaker 3] Good morning. I've tried to provide a concise summary of the budget.",
       false},
      {"greetings as points, without their labels",
       "- Good morning.\n- Thank you, Priya.\n- The budget for the launch is twelve thousand euros.\n- Tom "
       "books the room in Berlin.",
       false},
      {"one stray greeting above the meeting's points",
       "- Good morning everyone\n- The budget for the launch is twelve thousand euros.\n- Priya leads the "
       "launch from Berlin.\n- Tom books the conference room.",
       true},
      {"a loop with a word changed",
       "- Support found one bug in the launch.\n- Support found two bugs in the launch.\n- Support found three "
       "bugs in the launch.\n- Priya leads the Orion launch from Berlin.",
       false},
      {"an instruction about summaries in words of its own",
       "Write the main points of the discussion as a short list of bullets, keeping each one brief and in "
       "plain words.",
       false},
      {"a date whose parts the meeting says apart",
       "- The launch date for the Orion is December 15th.\n- Priya leads it from Berlin on a budget of twelve "
       "thousand euros.",
       false},
      {"the amount in another currency",
       "- The Orion launch has a budget of $12,000.\n- Priya leads it from Berlin; the review is on Thursday.", false},
      {"a small count the meeting never said",
       "- The Orion team signed contracts with five new partners.\n- Priya leads the launch from Berlin.", false},
      {"a time the meeting never said",
       "- The design review is on Thursday at 3 pm.\n- Priya leads the Orion launch from Berlin.", false},
      {"a name the meeting never said",
       "- Priya and Marcus lead the Orion launch from Berlin.\n- The budget is twelve thousand euros.", false},
      {"a remark on the meeting and nothing of it",
       "The transcript summarizes key points of a meeting and provides a concise overview.", false},
  };
  for (const auto& c : cases) {
    const auto fault = summary_fault(c.summary, repeating_meeting());
    EXPECT_EQ(!fault, c.fair) << c.what << ": " << fault.value_or("read as a fair summary") << "\n" << c.summary;
  }

  const struct {
    const char* title;
    bool fair;
  } titles[] = {
      {"Orion Budget Meeting", true},
      {"Orion Launch: Budget, Partners and the June Campaign", true},
      {"Berlin Launch Plan", true},
      // Cut short by the program.
      {"Orion Budget Meeting: Launch Review, Support, and Marketi...", true},
      {"Orion Planning Meeting, Transcript: Good morning everyone...", false},
      {"Meeting 1 - Orion Budget Meeting - 2023-01-10", false},
      {"Q3 Budget Review [Speaker 1]", false},
      {"Meeting on [Date] [Time] [Location] with the Orion Budget...", false},
      {"This is a concise summary of a meeting that will take place", false},
      {"Meeting Transcript", false},
      {"Recording", false},
      {"Output only the title in title case", false},
  };
  for (const auto& t : titles) {
    const auto fault = title_fault(t.title, repeating_meeting());
    EXPECT_EQ(!fault, t.fair) << t.title << ": " << fault.value_or("read as a fair title");
  }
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

  // The program's own lines on the answers it refused, those not in
  // `seen` (the log's window is its last lines, so they are told apart by
  // their text, which carries their time).
  std::vector<std::string> verdict_lines(std::set<std::string>& seen) {
    std::vector<std::string> lines;
    for (const auto& line : caller.recent_logs(bridge))
      if ((line.find("Summary answer") != std::string::npos || line.find("Title answer") != std::string::npos) &&
          seen.insert(line).second)
        lines.push_back(line);
    return lines;
  }
};

TEST_F(RealRoadTextTest, AMeetingWhoseLinesRepeatIsSummarisedAndTitledAsTheProgramPromises) {
  start_program();
  install_local_language_model();
  add_meeting("m1");
  BridgeCaller patient(630s);

  // The quick summary, over one the page saved before, asked for again as
  // the user presses Summarize again, until one is kept that the meeting's
  // own list reads as a fair summary. Every summary the program keeps is
  // read so: a kept one that states what the meeting never said, copies it
  // out or loops is a fault whenever it comes. A press the program refuses
  // leaves the saved one and says why in the user's words; a press that
  // runs out of time or is refused is no summary, and presses that give
  // none are a fault.
  const std::string earlier = "# Quick Summary\n\nThe summary the page saved before.";
  ok_value("save_recording_summary_file", {{"recordingId", "m1"}, {"summaryType", "quick"}, {"content", earlier}});
  std::string saved = earlier;
  std::vector<std::string> presses;
  std::set<std::string> log_seen;
  bool fair_kept = false;
  const auto first_press = Clock::now();
  for (int pressed = 0; pressed < kSummaryPresses && !fair_kept && Clock::now() - first_press < kSummaryPressesTime;
       ++pressed) {
    const auto at = Clock::now();
    const auto reply =
        patient.invoke(bridge, "auto_summarize_recording", {{"recordingId", "m1"}, {"summaryType", "quick"}});
    const double took = std::chrono::duration<double>(Clock::now() - at).count();
    const std::string file = summary_file("m1", "quick");
    std::string said;
    if (!reply.value("ok", false)) {
      const std::string error = reply.value("error", "");
      EXPECT_EQ(file, saved) << "a failed summary replaced the one saved before";
      const bool out_of_time = error.find("timed out") != std::string::npos ||
                               error.find("did not finish within") != std::string::npos;
      if (!out_of_time) EXPECT_EQ(error, summaries::kLocalModelCouldNotSummarize) << reply.dump();
      said = fmt::format("({:.0f} s) {}: {}", took, out_of_time ? "ran out of time" : "refused", error);
    } else {
      const auto fault = summary_fault(file, repeating_meeting());
      EXPECT_FALSE(fault) << "the program kept a summary that is none (" << fault.value_or("") << "):\n" << file;
      fair_kept = !fault;
      saved = file;
      said = fmt::format("({:.0f} s) kept{}: {}", took, fault ? " (" + *fault + ")" : "", file);
    }
    for (const auto& line : verdict_lines(log_seen)) said += "\n    " + line;
    presses.push_back(said);
    std::cout << "[real-models] quick summary, press " << pressed + 1 << " " << said << "\n";
    std::cout.flush();
  }
  EXPECT_TRUE(fair_kept) << presses.size() << " presses of Summarize kept no fair summary:\n"
                         << numbered(presses, "press");

  // The title: the program asks again itself for an answer that holds
  // none; the user asks again for a recording left with its name. A title
  // it gives is read against the meeting's list as a summary is.
  std::vector<std::string> titles;
  std::string title;
  for (int asked = 0; asked < 3 && title.empty(); ++asked) {
    const auto reply = patient.invoke(bridge, "generate_recording_title", {{"recordingId", "m1"}});
    EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
    title = reply.value("value", json("")).is_string() ? reply["value"].get<std::string>() : "";
    std::string said = "\"" + title + "\"";
    if (!title.empty()) {
      const auto fault = title_fault(title, repeating_meeting());
      EXPECT_FALSE(fault) << "the program gave a title that is none (" << fault.value_or("") << "): " << title;
      if (fault) said += " (" + *fault + ")";
    }
    for (const auto& line : verdict_lines(log_seen)) said += "\n    " + line;
    titles.push_back(said);
    std::cout << "[real-models] title, asking " << asked + 1 << ": " << said << "\n";
    std::cout.flush();
  }
  EXPECT_FALSE(title.empty()) << "three askings without a title:\n" << numbered(titles, "asking");
}

}  // namespace
}  // namespace ql::test
