#pragma once
// Two meetings spoken by espeak-ng, as the real-weight tests render speech,
// for the whole-recording benchmarks: what was said (the reference a
// transcript is scored against) and the 16 kHz mono WAV of it.
//  - A meeting with silences: four voices taking turns of one to three
//    sentences, 1.0 to 2.5 s of silence between turns, about ten minutes.
//    Its sentences are made from a seeded generator, so every run speaks
//    the same words.
//  - A continuous meeting: thirty long sentences in one voice, spoken as
//    one text (espeak-ng's own pauses between sentences only) at 120 words
//    a minute, about four minutes.
// Both need espeak-ng and sox (scripts/setup.sh installs them).

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <spawn.h>
#include <string>
#include <vector>

extern char** environ;

namespace ql::bench {

namespace meetings_fs = std::filesystem;

struct SpokenMeeting {
  std::string name;
  std::string spoken;        // every word said, in order
  meetings_fs::path wav;     // 16 kHz mono 16-bit
  double seconds = 0;
};

inline const std::vector<std::string>& continuous_meeting_sentences() {
  static const std::vector<std::string> sentences = {
      "Good afternoon everyone, and welcome to the monthly review of the Atlas project, which started in the spring.",
      "Before we begin, I would like to thank the whole team for the long hours they spent on the last release.",
      "The first topic today is the new billing system, which replaces the old spreadsheets that finance used for years.",
      "Anna and her team moved every customer account to the new system during the second week of the month.",
      "There were a few problems with old invoices, but the support team answered most of the questions within a day.",
      "We still need a better way to handle refunds, because the current process takes far too many manual steps.",
      "The second topic is the mobile application, which is now used by more than half of our customers every week.",
      "The designers want to simplify the main screen, so that people can find their recent orders with a single tap.",
      "Daniel asked whether the older phones can still run the application after the next update of the interface.",
      "We tested it on twelve different devices last Thursday, and only the oldest tablet was noticeably slower.",
      "The third topic is hiring, since two engineers are leaving at the end of the summer for other companies.",
      "We have already interviewed four candidates, and two of them will meet the rest of the team next Monday.",
      "Please send me your written feedback after those meetings, so that we can make a decision before the holidays.",
      "The fourth topic is the office move, which has been delayed twice because the new building was not ready.",
      "The landlord now promises that the heating and the network will be finished by the first week of October.",
      "Until then we keep working from the current office, and the meeting rooms can still be booked as usual.",
      "The fifth topic is the budget for next year, which the board wants to see in a first draft by November.",
      "Every team lead should list the projects they plan, the people they need and the costs they expect.",
      "Marketing has asked for more money for events, because the trade fairs brought us many new customers this year.",
      "Finance would rather spend more on online advertising, since it is easier to measure what each campaign returns.",
      "We will discuss both ideas in a separate meeting, together with the people who run the campaigns every day.",
      "The sixth topic is security, because an outside company will test our servers and our offices next month.",
      "They will try to guess passwords, send fake messages and even walk into the building without an invitation.",
      "If you see someone you do not know in the office, please ask them politely who they are waiting for.",
      "The seventh topic is training, and every new colleague will now spend their first three days with a mentor.",
      "The mentors will get a short guide that explains our tools, our release process and the people to ask.",
      "The last topic is the summer party, which will take place in the park near the river in late June.",
      "Families are welcome, there will be food for everyone, and the music will start early in the evening.",
      "If you have any questions about the topics we covered today, please write to me or to your team lead.",
      "Thank you all for listening, and I will see you again at the same time next month.",
  };
  return sentences;
}

namespace detail {

// A child process with an argument vector (no shell), its output to
// /dev/null; its exit status, or -1 when it could not start.
inline int run_quietly(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A 16-bit PCM WAV's samples and rate (the canonical 44-byte header
// espeak-ng and sox write; a "data" chunk is looked for).
struct Pcm {
  std::uint32_t rate = 0;
  std::vector<std::int16_t> samples;
};

inline std::optional<Pcm> read_pcm(const meetings_fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return std::nullopt;
  Pcm pcm;
  std::memcpy(&pcm.rate, bytes.data() + 24, 4);
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0) {
      // espeak-ng writing to a file leaves the size of a stream it never
      // finished counting: the rest of the file is the data.
      const std::size_t end = std::min<std::size_t>(bytes.size(), size == 0 || size == 0xFFFFFFFFu
                                                                      ? bytes.size()
                                                                      : at + 8 + size);
      pcm.samples.resize((end - at - 8) / 2);
      std::memcpy(pcm.samples.data(), bytes.data() + at + 8, pcm.samples.size() * 2);
      return pcm;
    }
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

inline void write_pcm(const meetings_fs::path& path, const Pcm& pcm) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto data_bytes = static_cast<std::uint32_t>(pcm.samples.size() * 2);
  out.write("RIFF", 4);
  u32(36 + data_bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(pcm.rate);
  u32(pcm.rate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(data_bytes);
  out.write(reinterpret_cast<const char*>(pcm.samples.data()), data_bytes);
}

// A small seeded choice that gives the same numbers with any standard
// library (the distributions' algorithms are the library's own).
struct Picker {
  std::mt19937 rng;
  explicit Picker(std::uint32_t seed) : rng(seed) {}
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng() % n); }
  template <class T, std::size_t N>
  const T& of(const std::array<T, N>& items) {
    return items[below(N)];
  }
};

// One sentence a meeting's speaker says.
inline std::string meeting_sentence(Picker& pick) {
  static const std::array<const char*, 12> teams = {
      "the design team", "our sales group", "the support desk", "the marketing department", "the finance office",
      "our partners in Madrid", "the new intern", "the legal department", "the data team", "our office manager",
      "the customer panel", "the board"};
  static const std::array<const char*, 12> actions = {
      "will finish", "needs to review", "has already approved", "is still waiting for", "wants to postpone",
      "should present", "can test", "must update", "would like to discuss", "has not seen", "is preparing",
      "will send us"};
  static const std::array<const char*, 16> things = {
      "the quarterly report", "the pricing page", "the customer survey", "the mobile release",
      "the hiring plan", "the server migration", "the training videos", "the travel budget",
      "the new contract", "the product roadmap", "the security review", "the holiday schedule",
      "the welcome letter", "the user interviews", "the sales forecast", "the annual party"};
  static const std::array<const char*, 12> times = {
      "by Friday", "before the end of the month", "next Tuesday", "after the holidays", "this afternoon",
      "in two weeks", "early next year", "before lunch", "on Monday morning", "by the end of the day",
      "later this week", "before the next meeting"};
  static const std::array<const char*, 10> names = {"Sarah", "Michael", "Laura", "David", "Emma",
                                                    "Peter", "Olivia", "James", "Sophie", "Robert"};
  static const std::array<const char*, 10> counts = {"three", "five", "seven", "twelve", "twenty",
                                                     "forty", "a hundred", "two hundred", "six", "nine"};
  static const std::array<const char*, 10> units = {"customers", "invoices", "complaints", "new accounts",
                                                    "meetings", "bugs", "orders", "applications",
                                                    "support tickets", "visitors"};
  auto cap = [](std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
  };
  switch (pick.below(7)) {
    case 0:
      return cap(std::string(pick.of(teams)) + " " + pick.of(actions) + " " + pick.of(things) + " " +
                 pick.of(times) + ".");
    case 1:
      return std::string("Do you think ") + pick.of(things) + " will be ready " + pick.of(times) + "?";
    case 2:
      return std::string("I spoke with ") + pick.of(names) + " about " + pick.of(things) + " yesterday.";
    case 3:
      return std::string("Last week we counted ") + pick.of(counts) + " " + pick.of(units) + ", which is more " +
             "than we expected.";
    case 4:
      return std::string("Yes, and ") + pick.of(names) + " " + pick.of(actions) + " " + pick.of(things) + ".";
    case 5:
      return std::string("What happened with ") + pick.of(things) + " after the last meeting?";
    default:
      return std::string("I agree, but ") + pick.of(teams) + " " + pick.of(actions) + " " + pick.of(things) +
             " first.";
  }
}

}  // namespace detail

// The meeting with silences, rendered into `folder`: turns of four voices
// until about `seconds` of audio; none (after saying why) when espeak-ng
// or sox failed.
inline std::optional<SpokenMeeting> render_meeting_with_silences(const meetings_fs::path& folder,
                                                                 double seconds = 600) {
  static const std::array<const char*, 4> voices = {"en-us", "en-gb+f3", "en-gb-scotland", "en-us+f4"};
  detail::Picker pick(140);
  SpokenMeeting meeting{"meeting with silences", "", folder / "meeting-with-silences.wav", 0};
  detail::Pcm all;
  const auto turn_wav = folder / "turn.wav";
  for (std::size_t turn = 0;; ++turn) {
    const double heard = all.rate ? static_cast<double>(all.samples.size()) / all.rate : 0;
    if (heard >= seconds) break;
    std::string text;
    const std::size_t sentences = 1 + pick.below(3);
    for (std::size_t s = 0; s < sentences; ++s) text += (text.empty() ? "" : " ") + detail::meeting_sentence(pick);
    if (detail::run_quietly({"espeak-ng", "-v", voices[turn % voices.size()], "-w", turn_wav.string(), text}) != 0) {
      std::fprintf(stderr, "espeak-ng could not render a turn of the meeting\n");
      return std::nullopt;
    }
    auto pcm = detail::read_pcm(turn_wav);
    if (!pcm || (all.rate && pcm->rate != all.rate)) {
      std::fprintf(stderr, "espeak-ng wrote a turn that cannot be read\n");
      return std::nullopt;
    }
    all.rate = pcm->rate;
    // 1.0 to 2.5 s of silence before the turn (none before the first).
    if (turn > 0) all.samples.resize(all.samples.size() + (10 + pick.below(16)) * all.rate / 10, 0);
    all.samples.insert(all.samples.end(), pcm->samples.begin(), pcm->samples.end());
    meeting.spoken += (meeting.spoken.empty() ? "" : " ") + text;
  }
  all.samples.resize(all.samples.size() + all.rate, 0);
  const auto joined = folder / "meeting-with-silences.espeak.wav";
  detail::write_pcm(joined, all);
  if (detail::run_quietly({"sox", joined.string(), "-r", "16000", "-c", "1", "-b", "16", meeting.wav.string()}) !=
      0) {
    std::fprintf(stderr, "sox could not resample the meeting\n");
    return std::nullopt;
  }
  meeting.seconds = static_cast<double>(all.samples.size()) / all.rate;
  return meeting;
}

// The continuous meeting, rendered into `folder` in espeak-ng's default
// voice; none (after saying why) when espeak-ng or sox failed.
inline std::optional<SpokenMeeting> render_continuous_meeting(const meetings_fs::path& folder) {
  SpokenMeeting meeting{"continuous meeting", "", folder / "continuous-meeting.wav", 0};
  for (const auto& s : continuous_meeting_sentences()) meeting.spoken += (meeting.spoken.empty() ? "" : " ") + s;
  const auto raw = folder / "continuous-meeting.espeak.wav";
  if (detail::run_quietly({"espeak-ng", "-s", "120", "-w", raw.string(), meeting.spoken}) != 0 ||
      detail::run_quietly({"sox", raw.string(), "-r", "16000", "-c", "1", "-b", "16", meeting.wav.string()}) != 0) {
    std::fprintf(stderr, "espeak-ng or sox could not render the continuous meeting\n");
    return std::nullopt;
  }
  auto pcm = detail::read_pcm(meeting.wav);
  if (!pcm || pcm->rate == 0) return std::nullopt;
  meeting.seconds = static_cast<double>(pcm->samples.size()) / pcm->rate;
  return meeting;
}

}  // namespace ql::bench
