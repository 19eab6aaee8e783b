#pragma once
// A meeting of four voices that pause between their turns: thirty
// sentences in five turns of about half a minute, each turn spoken by
// espeak-ng in its own voice at 145 words a minute, with 1 to 3 s of
// silence between turns. A turn runs on past a 30 s window, so a window
// starts in the middle of one, after the window before it timed the end of
// its words short of where they were said: only the text before the window
// tells the decoder what of its start was heard already, and a new turn's
// window after a pause is heard best with that text too.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "support/child_process.hpp"

namespace ql::test {

struct MeetingTurn {
  std::string voice;
  std::vector<std::string> sentences;
  double pause_before_s = 0;  // none before the first
};

inline const std::vector<MeetingTurn>& meeting_with_pauses_turns() {
  static const std::vector<MeetingTurn> turns = {
      {"en-us",
       {"Good morning, everyone, and welcome to the weekly meeting of the Harbour project, which "
        "is now in its third month.",
        "We have a lot to cover today, so let us start with the schedule and leave the questions "
        "for the end.",
        "Thank you, Daniel.",
        "The first delivery of the new ferry software is planned for the end of April, and the "
        "booking screens are almost finished.",
        "That sounds good, but the test team still needs two more weeks for the safety checks on "
        "the boarding gates and the ticket printers.",
        "I can move three people from the booking team to help with the testing during the next two weeks."},
       0},
      {"en-gb+f3",
       {"They know the old system very well, because they have answered the passengers' calls "
        "about it for years.",
        "That would help a lot.",
        "Please talk to Margaret about their hours before Friday, so that the booking desk is "
        "never left empty.",
        "The second topic is the budget.",
        "We have spent 64 thousand pounds so far, which is a little less than we planned at the "
        "start of the year.",
        "The largest cost was the new servers in the data centre, which we bought in January."},
       1.5},
      {"en-gb-scotland",
       {"Do we still have enough money left for the training of the harbour staff in the spring?",
        "Yes, about 8 thousand pounds are set aside for the training in May, and the rest goes to "
        "the new gates.",
        "The staff have asked for short videos instead of long classes in the old meeting room.",
        "Most of them work in shifts and cannot leave the harbour for a whole day without closing a gate.",
        "Could the design team make the first video before the summer, perhaps about the new "
        "ticket machines?",
        "I will ask them this afternoon and send you an answer by Wednesday, together with a rough price."},
       2.5},
      {"en-us+f4",
       {"One more thing about the passengers, because several of them wrote to us last week.",
        "Last month the ticket machines at the north gate failed four times, and people missed the "
        "early ferry.",
        "The supplier has promised to replace the card readers next week, at their own cost and "
        "before the Easter holidays.",
        "Will the new readers also take payments by phone?",
        "Many tourists asked for that last summer, and the cafe on the pier already takes them.",
        "They will, and the update for the phones comes with them at no extra cost to the harbour."},
       1.2},
      {"en-gb+f3",
       {"Then I will tell the ticket office to put up a notice for the passengers at both gates.",
        "Is there anything else we need to decide before we finish for today?",
        "Good.",
        "The next meeting is on Tuesday, 20th of March at 10 o'clock.",
        "Thank you all for coming.",
        "That is the end of the meeting."},
       2.8},
  };
  return turns;
}

inline std::string meeting_with_pauses_spoken() {
  std::string text;
  for (const auto& turn : meeting_with_pauses_turns())
    for (const auto& s : turn.sentences) text += (text.empty() ? "" : " ") + s;
  return text;
}

// Renders the meeting into `folder` as one 16 kHz mono 16-bit WAV
// (espeak-ng for each turn, sox for the silences, the joining and the
// rate); the error says which program failed.
inline Result<std::filesystem::path> render_meeting_with_pauses(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  const auto log = folder / "render.log";
  std::vector<std::string> join = {"sox"};
  int n = 0;
  for (const auto& turn : meeting_with_pauses_turns()) {
    std::string text;
    for (const auto& s : turn.sentences) text += (text.empty() ? "" : " ") + s;
    const auto wav = folder / ("turn-" + std::to_string(n) + ".wav");
    const auto wav16 = folder / ("turn-" + std::to_string(n) + ".16k.wav");
    if (wait_program(spawn_program({"espeak-ng", "-v", turn.voice, "-s", "145", "-w", wav.string(), text}, {},
                                   &log)) != 0)
      return fail("espeak-ng could not render a turn of the meeting");
    if (wait_program(spawn_program({"sox", wav.string(), "-r", "16000", "-c", "1", "-b", "16", wav16.string()}, {},
                                   &log)) != 0)
      return fail("sox could not resample a turn of the meeting");
    if (turn.pause_before_s > 0) {
      const auto pause = folder / ("pause-" + std::to_string(n) + ".wav");
      if (wait_program(spawn_program({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", pause.string(), "trim", "0",
                                      std::to_string(turn.pause_before_s)},
                                     {}, &log)) != 0)
        return fail("sox could not make a pause of the meeting");
      join.push_back(pause.string());
    }
    join.push_back(wav16.string());
    ++n;
  }
  const auto meeting = folder / "meeting-with-pauses.wav";
  join.push_back(meeting.string());
  if (wait_program(spawn_program(join, {}, &log)) != 0) return fail("sox could not join the meeting's turns");
  return meeting;
}

}  // namespace ql::test
