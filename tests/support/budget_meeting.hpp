#pragma once
// The Orion budget meeting as the live transcript writes it down: 40 turns
// with their speakers' labels, a third of them an "I agree" or a "Thank
// you" of some kind, with amounts and dates said in words. The summaries'
// checks are tried on it, and the real-weight tier asks a real model for
// its summaries.

#include <cstddef>
#include <iterator>
#include <string>

namespace ql::test {

// The meeting's first `turns` turns, a line each, joined by line feeds
// (no line feed after the last).
inline std::string budget_meeting_turns(std::size_t turns) {
  static constexpr const char* kTurns[] = {
      "[Speaker 1] Good morning everyone, thank you for joining the Orion budget meeting.",
      "[Speaker 2] Good morning.",
      "[Speaker 3] Good morning, thank you.",
      "[Speaker 1] The budget for the launch is twelve thousand euros.",
      "[Speaker 2] I agree.",
      "[Speaker 3] I agree with that.",
      "[Speaker 1] Priya will lead the launch from our office in Berlin.",
      "[Speaker 2] Thank you, Priya.",
      "[Speaker 3] Thank you.",
      "[Speaker 1] The design review is on Thursday afternoon.",
      "[Speaker 3] I agree.",
      "[Speaker 2] Can we move the review to Friday?",
      "[Speaker 1] No, Thursday works better for the whole team.",
      "[Speaker 2] Okay, I agree.",
      "[Speaker 3] Support answered twelve hundred questions last month.",
      "[Speaker 1] Thank you.",
      "[Speaker 2] We signed contracts with seven new partners.",
      "[Speaker 1] That is great news, thank you.",
      "[Speaker 3] I agree.",
      "[Speaker 1] Tom will book the conference room in Berlin.",
      "[Speaker 2] Thank you, Tom.",
      "[Speaker 3] The price of the basic plan stays at twelve euros.",
      "[Speaker 2] I agree with that.",
      "[Speaker 1] The marketing campaign starts in the second week of June.",
      "[Speaker 3] Thank you.",
      "[Speaker 2] Elena will send the comments before Friday.",
      "[Speaker 1] Thank you, Elena.",
      "[Speaker 3] I agree.",
      "[Speaker 1] Security testing will be done by an outside company.",
      "[Speaker 2] I agree with that.",
      "[Speaker 3] Thank you.",
      "[Speaker 1] Our goal is fifty thousand downloads by December.",
      "[Speaker 2] I agree.",
      "[Speaker 3] I agree.",
      "[Speaker 1] Any more questions?",
      "[Speaker 2] No, I agree with the plan.",
      "[Speaker 3] No questions, thank you.",
      "[Speaker 1] Priya will write the summary and share it with the team.",
      "[Speaker 2] Thank you, Priya.",
      "[Speaker 1] Thank you all, and have a good week.",
  };
  std::string out;
  for (std::size_t i = 0; i < turns && i < std::size(kTurns); ++i) {
    if (i > 0) out += '\n';
    out += kTurns[i];
  }
  return out;
}

}  // namespace ql::test
