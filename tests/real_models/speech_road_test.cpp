// Speech on real weights, the way a user meets it: the tiny Whisper model
// of the hub, brought in with the Whisper import, hears espeak-ng speak a
// planning meeting into the private PulseAudio microphone. The recording's
// live transcript, its final transcript (the high-accuracy final pass,
// which the settings switch on), a re-transcription and a dictation are
// each scored by word error rate against the sentences spoken, beside
// whisper.cpp's own command-line program on the same audio and model,
// decoding as the program decodes it: the whole recording for the final
// pass and the re-transcription, the recording cut into the live server's
// 4 s chunks for the live transcript, the clip for the dictation. The
// same engine on the same audio must hear about the same words; a larger
// gap is a fault of the program's audio road (capture, mixing, resampling,
// chunking, prompts). Then the small chat model of the hub, installed as a
// local model, summarises the recording, titles it and answers a question
// on it. The live transcript's lag and the language model's times are
// printed, never asserted.

#include "meeting_facts.hpp"
#include "road_fixture.hpp"

namespace ql::test {
namespace {

// What the planning meeting of meeting_sentences() says, each fact with
// the ways a fair summary may write it, and the words of what it is about;
// and what the program heard of it (`heard`, the transcript the summary
// was made of): a word or a figure the tiny model misheard ("13 to grow"
// for "the team to grow") is what the model was given, and a summary
// that repeats it states what its transcript said.
Meeting spoken_meeting(const std::string& heard) {
  Meeting meeting{
      joined_sentences(meeting_sentences()) + "\n" + heard,
      {
          {"the first quarter's budget",
           {"42 thousand euros", "42000 euros", "42000 eur", "eur 42000", "\u20ac42000", "\u20ac42k", "42k euros",
            "\u20ac42 thousand", "forty two thousand euros", "42000", "42 thousand", "forty two thousand"}},
          {"the quarter", {"first quarter", "1st quarter", "q1"}},
          {"the team's growth", {"15 percent", "15%", "15 per cent", "fifteen percent", "fifteen per cent"}},
          {"the users at once", {"300", "three hundred"}},
          {"the new partners", {"seven", "7"}},
          {"the questions support answered",
           {"1200", "twelve hundred", "one thousand two hundred", "1.2k", "1.2 thousand"}},
          {"the battery's life", {"9 hours", "nine hours", "9 hour", "nine hour", "9h"}},
          {"what the launch depends on", {"three", "3"}},
          {"the basic plan's price",
           {"12 euros", "12 eur", "eur 12", "\u20ac12", "twelve euros", "12 euro", "twelve euro"}},
          {"the downloads' goal", {"50 thousand", "50000", "fifty thousand", "50k"}},
          {"the dates",
           {"thursday afternoon", "thursday", "afternoon", "friday", "second week of june", "2nd week of june",
            "june", "december", "monday morning", "monday", "summer", "last month"}},
          {"the greeting", {"good morning"}},
          {"the names",
           {"orion", "priya", "sharma", "berlin", "marcus", "weber", "canada", "japan", "elena", "tom"}},
      },
      {"orion", "priya", "berlin", "budget", "database", "marketing", "launch", "support", "euros", "partners",
       "design review", "review", "mobile app", "security", "downloads", "price", "basic plan", "conference room",
       "canada", "japan", "marcus", "elena", "tom", "servers", "users"},
  };
  // What the transcript says of numbers, amounts and dates, as it says it.
  MeetingFact transcribed{"what the transcript heard", {}};
  const auto heard_words = words_of(heard);
  for (std::size_t i = 0; i < heard_words.size(); ++i) {
    const auto& word = heard_words[i];
    if (facts_detail::is_figure(word) || facts_detail::number_words().contains(word) ||
        facts_detail::money_words().contains(word) || facts_detail::date_words().contains(word))
      transcribed.written.push_back(word);
    // "about an hour" heard is one hour, in a summary's figures too.
    if ((word == "a" || word == "an") && i + 1 < heard_words.size())
      for (const char* unit : {"hour", "minute", "day", "week", "month", "year"})
        if (heard_words[i + 1] == unit) {
          transcribed.written.push_back(std::string("1 ") + unit);
          transcribed.written.push_back(std::string("one ") + unit);
        }
  }
  meeting.facts.push_back(std::move(transcribed));
  return meeting;
}

// The reading of a summary of what was heard: a figure the tiny model
// misheard, and the summary repeats, is what the summary was given; one
// that neither the meeting nor its transcript says is not. Without a model.
TEST(TierReading, ASummaryOfTheSpokenMeetingMayStateWhatTheTranscriptHeardAndNothingElse) {
  const std::string heard =
      "Good morning everyone! Thank you for joining the Orion Planning Meeting! Priya Sharma will lead the project "
      "from our office in Berlin! The budget for the first quarter is 42,000 euros! We expect 13 to grow my 15 "
      "percent before the summer! The answer is yes, but only after we upgrade the NATO base! The support team "
      "answered 1,200 questions last month. Battery life on the new device in about an hour.";
  const Meeting meeting = spoken_meeting(heard);
  const struct {
    const char* what;
    std::string summary;
    bool fair;
  } cases[] = {
      {"the heard figures, and the meeting's own",
       "- Priya Sharma leads the Orion project from Berlin.\n- The first quarter's budget is \u20ac42,000; 13 "
       "are expected to grow by 15% before the summer.\n- Support answered 1,200 questions; the goal is 50,000 "
       "downloads by December.",
       true},
      {"a heard length written in figures",
       "- Battery life is estimated to be 1 hour.\n- Priya Sharma leads the Orion project from Berlin.", true},
      {"a short summary naming two of the meeting's subjects",
       "Summary: The meeting is about launching the new Orion device and the support for customers.", true},
      {"a 360M summary the program kept",
       "Summary of key points:\n\n- The budget for the first quarter is 42,000 euros, with a target of 13 units "
       "per quarter.\n- The support team has answered 1000-200 questions, and Priya Sharma leads from Berlin.",
       false},
      {"the meeting's own sentence about an answer",
       "- The budget for the first quarter is 42,000 euros.\n- The answer is yes, but only after the NATO base "
       "upgrades.\n- Priya Sharma leads the project from Berlin.",
       true},
      {"the transcript copied out, a word changed here and there",
       "Good morning everyone, thank you for joining the Orion planning meeting. Priya Sharma will lead the "
       "project from the office in Berlin. The budget for the first quarter is 42,000 euros. We expect 13 to grow "
       "by 15 percent before the summer. Marcus Weber asked if the servers can handle 300 users at once. The "
       "answer is yes, but only after we upgrade the NATO base. The support "
       "team answered 1,200 questions last month.",
       false},
      {"a duration the meeting did not say", "- Battery life: two hours.\n- Priya Sharma leads the Orion project from Berlin.", false},
      {"a launch date nobody said",
       "- The Orion launch is on March 3rd.\n- Priya Sharma leads the project from Berlin.", false},
  };
  for (const auto& c : cases) {
    const auto fault = summary_fault(c.summary, meeting);
    EXPECT_EQ(!fault, c.fair) << c.what << ": " << fault.value_or("read as a fair summary") << "\n" << c.summary;
  }
  // A misheard name in a title is what the title was made of; a remark is
  // no title.
  EXPECT_FALSE(title_fault("Lion Planting Meeting in Berlin", meeting));
  EXPECT_TRUE(title_fault("The meeting, titled \"Elaborate the Orion Planning Meeting...", meeting));
}

TEST_F(RealRoadTest, AMeetingIsHeardAsWhisperCliHearsItAndTheLocalModelSummarisesIt) {
  const std::string spoken = joined_sentences(meeting_sentences());
  auto speech = voice.render("meeting.wav", spoken);
  ASSERT_TRUE(speech) << speech.error().message;
  const double speech_seconds = wav_seconds(*speech);
  ASSERT_GT(speech_seconds, 60.0);
  const fs::path cli_program = beside_test_program(QL_WHISPER_CLI);

  start_program_with_the_final_pass();

  // The meeting: the recording starts, then the speech plays.
  const std::string id = caller.start_recording(bridge);
  ASSERT_FALSE(id.empty());
  program->read_for(1s);
  const std::size_t from = program->lines().size();
  program->mark();
  ASSERT_TRUE(voice.speak(*speech, kMicrophoneLevel));
  const auto spoke_at = Clock::now();
  const bool live = program->wait_for_line("[event] transcript ", std::chrono::milliseconds(
                                                                      static_cast<long>(speech_seconds * 1000) + 30000));
  const auto lag = Clock::now() - spoke_at;
  EXPECT_TRUE(live) << "no live transcript line while the meeting was spoken";
  const auto spoken_until = spoke_at + std::chrono::milliseconds(static_cast<long>(speech_seconds * 1000)) + 3s;
  if (Clock::now() < spoken_until)
    program->read_for(std::chrono::duration_cast<std::chrono::milliseconds>(spoken_until - Clock::now()));
  Clock::duration final_took{};
  ASSERT_NO_FATAL_FAILURE(stop_and_wait_for_the_final_pass(final_took));
  const std::string live_text = live_text_since(from);
  const std::string final_text = recording_transcript(id);
  const LiveDrops drops = live_drops_in(caller.recent_logs(bridge));

  // whisper.cpp's program on what the program recorded: the same speech,
  // through the capture; as a whole, and cut as the live server cuts it.
  const fs::path recorded = root / id / "mixed_audio.wav";
  ASSERT_TRUE(fs::exists(recorded)) << "the recording saved no audio";
  const fs::path recorded_16k = as_16k(recorded);
  const auto cli_started = Clock::now();
  const auto cli_whole = whisper_cli_transcript(cli_program, models->whisper, recorded_16k, CliDecoding::WholeFile);
  const auto cli_took = Clock::now() - cli_started;
  ASSERT_TRUE(cli_whole) << "whisper-cli failed";
  const auto cli_chunks = whisper_cli_live_chunks(cli_program, models->whisper, recorded_16k);
  ASSERT_TRUE(cli_chunks) << "whisper-cli failed on the live chunks";

  // A re-transcription the user asks for on the recording's page.
  program->mark();
  // It answers when the whole recording is heard again, and a model's
  // command within its own limit (ten minutes): both longer than the
  // bridge caller's ordinary wait on a loaded machine.
  BridgeCaller patient(630s);
  const auto again = retranscribe(patient, id);

  const std::vector<Scored> rows = {
      {"whisper-cli, recording as a whole", word_errors(spoken, *cli_whole), *cli_whole},
      {"program: final transcript", word_errors(spoken, final_text), final_text},
      {"program: re-transcription", word_errors(spoken, again.text), again.text},
      {"whisper-cli, recording in 4 s chunks", word_errors(spoken, *cli_chunks), *cli_chunks},
      {"program: live transcript", word_errors(spoken, live_text), live_text},
  };
  print_table(std::to_string(meeting_sentences().size()) + " sentences of a meeting", rows);
  std::cout << "[real-models] live lag: first live line " << std::setprecision(1) << seconds(lag)
            << " s after the speech started (" << speech_seconds << " s of speech)\n"
            << "[real-models] whisper-cli on the recording: " << seconds(cli_took)
            << " s; final pass after the stop: " << seconds(final_took) << " s; re-transcription: "
            << seconds(again.took) << " s\n";
  for (const auto& r : rows) std::cout << "[real-models] " << r.what << " heard: " << r.heard << "\n";
  std::cout.flush();

  const auto& whole = rows[0].errors;
  EXPECT_LE(rows[1].errors.rate(), allowed_rate(whole, kWholeRecordingRatio, kWholeRecordingSlackWords))
      << "the final transcript misses more words than whisper.cpp's program:\n"
      << final_text << "\nagainst\n"
      << *cli_whole;
  EXPECT_LE(again.ok ? rows[2].errors.rate() : 1.0,
            allowed_rate(whole, kWholeRecordingRatio, kWholeRecordingSlackWords))
      << "the re-transcription misses more words than whisper.cpp's program:\n"
      << again.text << "\nagainst\n"
      << *cli_whole;
  // A machine that hears the live stream slower than it is spoken drops the
  // stalest audio by design (the live buffers are bounded), and those words
  // are never in the live transcript: the comparison then says nothing of
  // the audio road and is not made.
  if (drops.any()) {
    std::cout << "[real-models] live transcript not compared: the machine heard the live stream slower than it "
                 "was spoken and let go "
              << drops.seconds << " s and " << drops.blocks << " blocks of it\n";
  } else {
    EXPECT_LE(rows[4].errors.rate(), allowed_rate(rows[3].errors, kLiveChunksRatio, kLiveChunksSlackWords))
        << "the live transcript misses more words than whisper.cpp's program on the same 4 s chunks:\n"
        << live_text << "\nagainst\n"
        << *cli_chunks;
  }

  // The same recording on the hub's base model, as a user who installed a
  // larger model transcribes it again (the road the final pass takes too),
  // against whisper.cpp's program with that model on the saved audio. The
  // larger model hears more of the short words a window's text before it
  // decides ("the" against "a"), so it shows a whole-recording road that
  // loses that text. Before the language road, so that the summaries read
  // what a user who installed the larger model reads: the tiny model's
  // misheard figures ("13 to grow" for "the team to grow") are not the
  // summaries' to judge.
  if (!models->whisper_base) {
    std::cout << "[real-models] base model not compared: the set-up fetched none\n";
  } else {
    import_whisper_model(*models->whisper_base);
    const auto base_cli_at = Clock::now();
    const auto base_cli =
        whisper_cli_transcript(cli_program, *models->whisper_base, recorded_16k, CliDecoding::WholeFile);
    const auto base_cli_took = Clock::now() - base_cli_at;
    ASSERT_TRUE(base_cli) << "whisper-cli failed on the base model";
    const auto base_again = retranscribe(patient, id);
    const std::vector<Scored> base_rows = {
        {"whisper-cli, recording as a whole", word_errors(spoken, *base_cli), *base_cli},
        {"program: re-transcription", word_errors(spoken, base_again.text), base_again.text},
    };
    print_table(std::to_string(meeting_sentences().size()) + " sentences of a meeting", base_rows, "base");
    std::cout << "[real-models] base model: whisper-cli " << std::setprecision(1) << seconds(base_cli_took)
              << " s; re-transcription " << seconds(base_again.took) << " s\n";
    for (const auto& r : base_rows)
      std::cout << "[real-models] base model, " << r.what << " heard: " << r.heard << "\n";
    std::cout.flush();
    EXPECT_LE(base_again.ok ? base_rows[1].errors.rate() : 1.0,
              allowed_rate(base_rows[0].errors, kWholeRecordingRatio, kWholeRecordingSlackWords))
        << "the base model's re-transcription misses more words than whisper.cpp's program:\n"
        << base_again.text << "\nagainst\n"
        << *base_cli;
  }

  // The language road on what the program heard: the small chat model,
  // installed as a local model file and chosen as the settings' menu
  // chooses one, summarises the meeting, titles it and answers on it.
  install_local_language_model();
  const std::string default_title = ok_value("get_recording", {{"id", id}}).value("title", "");
  const auto model_value = [&](const std::string& command, json args) {
    auto reply = patient.invoke(bridge, command, std::move(args));
    EXPECT_EQ(reply.value("ok", false), true) << command << ": " << reply.dump();
    return reply.value("value", json());
  };

  // The quick summary as the recording's page asks for it once more, over
  // the one the page saved before, and again as the user presses Summarize
  // again (the runner samples its answer; see the chat below), until one
  // is kept that the meeting's own list reads as a fair summary of what
  // was heard. Every summary the program keeps is read so and what the
  // list finds is printed; a spoken meeting's transcript holds what the
  // speech model misheard, of which the small chat model makes claims no
  // check of the program's can tell from the meeting's ("the second half
  // of the year" for "the second week of June"), so here it is presses
  // that keep no fair summary that are the fault (the budget meeting's
  // road holds every kept summary to its list). A press the program
  // refuses leaves the saved one and says why in the user's words.
  const std::string earlier = "# Quick Summary\n\nThe summary the page saved before.";
  ok_value("save_recording_summary_file", {{"recordingId", id}, {"summaryType", "quick"}, {"content", earlier}});
  // The summary is made of the transcript as the re-transcription left it.
  const Meeting heard_meeting = spoken_meeting(recording_transcript(id));
  // What the file holds before each press: the page's, then the last
  // summary a press saved over it.
  std::string saved = earlier;
  std::vector<std::string> presses;
  std::set<std::string> verdicts_seen;
  bool fair_kept = false;
  Clock::duration summary_took{};
  const auto first_press = Clock::now();
  for (int pressed = 0; pressed < kSummaryPresses && !fair_kept && Clock::now() - first_press < kSummaryPressesTime;
       ++pressed) {
    const auto summary_at = Clock::now();
    const auto reply =
        patient.invoke(bridge, "auto_summarize_recording", {{"recordingId", id}, {"summaryType", "quick"}});
    summary_took = Clock::now() - summary_at;
    const auto summary_value =
        ok_value("load_recording_summary_file", {{"recordingId", id}, {"summaryType", "quick"}});
    const std::string summary = summary_value.is_string() ? summary_value.get<std::string>() : "";
    std::string said;
    if (!reply.value("ok", false)) {
      const std::string error = reply.value("error", "");
      said = "refused: " + error;
      EXPECT_NE(error.find("could not summarize this meeting"), std::string::npos) << reply.dump();
      EXPECT_EQ(summary, saved) << "a summary that failed replaced the one saved before";
    } else {
      EXPECT_NE(summary, earlier);
      saved = summary;
      const auto fault = summary_fault(summary, heard_meeting);
      fair_kept = !fault;
      said = (fault ? "kept (" + *fault + "): " : "kept: ") + summary;
    }
    // The program's own verdicts on the answers it asked again for.
    for (const auto& line : caller.recent_logs(bridge))
      if (line.find("Summary answer") != std::string::npos && verdicts_seen.insert(line).second)
        said += "\n    " + line;
    presses.push_back(fmt::format("({:.0f} s) {}", seconds(summary_took), said));
    std::cout << "[real-models] quick summary, press " << pressed + 1 << " " << presses.back() << "\n";
    std::cout.flush();
  }
  EXPECT_TRUE(fair_kept) << presses.size() << " presses of Summarize kept no fair summary:\n"
                         << numbered(presses, "press");

  // The title itself, never the model's lead-in or label before it, a
  // remark on the meeting, a rule of the prompt, a number or a date nobody
  // said, or words naming nothing of the meeting. An answer that holds no
  // title at all (a remark on a title, say) leaves the recording's name as
  // it was, and the user asks again: three askings without a title are a
  // fault.
  // As with the summaries, what the list finds in a title is printed, and
  // three askings without a title it reads as fair are the fault.
  std::string title;
  std::vector<std::string> titles;
  Clock::duration title_took{};
  bool fair_title = false;
  for (int asked = 0; asked < 3 && !fair_title; ++asked) {
    const auto title_at = Clock::now();
    const auto title_value = model_value("generate_recording_title", {{"recordingId", id}});
    title_took = Clock::now() - title_at;
    title = title_value.is_string() ? title_value.get<std::string>() : "";
    titles.push_back("\"" + title + "\"");
    if (title.find_first_not_of(" \t\n") == std::string::npos) continue;
    const auto fault = title_fault(title, heard_meeting);
    fair_title = !fault;
    if (fault) titles.back() += " (" + *fault + ")";
  }
  EXPECT_TRUE(fair_title) << "three askings without a fair title:\n" << numbered(titles, "asking");
  EXPECT_NE(title, default_title);

  // The local runner samples its answer (at a temperature of 0.7), so the
  // small model's answer differs from one asking to the next: about one in
  // nine of them only repeated the question. A user asks again; three
  // askings without the fact are a fault.
  std::string answer;
  std::vector<std::string> answers;
  Clock::duration chat_took{};
  for (int asked = 0; asked < 3 && lower(answer).find("berlin") == std::string::npos; ++asked) {
    const auto chat_at = Clock::now();
    const auto answer_value = model_value("ask_transcript_question",
                                          {{"recordingId", id}, {"question", "Which city is the project led from?"}});
    chat_took = Clock::now() - chat_at;
    answer = answer_value.is_string() ? answer_value.get<std::string>() : "";
    answers.push_back(answer);
  }
  EXPECT_NE(lower(answer).find("berlin"), std::string::npos) << "three answers without the city:\n"
                                                              << joined_sentences(answers);

  std::cout << "[real-models] quick summary " << std::setprecision(1) << seconds(summary_took) << " s (pressed "
            << presses.size() << " times)\n"
            << "[real-models] title " << seconds(title_took) << " s (asked " << titles.size()
            << " times): " << titles.back() << " (default \"" << default_title << "\")\n"
            << "[real-models] chat answer " << seconds(chat_took) << " s (asked " << answers.size()
            << " times): " << answer << "\n";
  std::cout.flush();

}

// A dictation: the user holds the hot-key, speaks three sentences and lets
// go; the finalized dictation's transcript is scored beside whisper.cpp's program on
// the same speech.
TEST_F(RealRoadTest, ADictationIsHeardAsWhisperCliHearsIt) {
  const std::vector<std::string> sentences = {
      "Please remind me to call Elena about the Orion budget tomorrow.",
      "The review with Marcus moved to Thursday afternoon.",
      "Send the 12 slides to Priya before the meeting.",
  };
  const std::string spoken = joined_sentences(sentences);
  auto speech = voice.render("dictation.wav", spoken);
  ASSERT_TRUE(speech) << speech.error().message;
  const double speech_seconds = wav_seconds(*speech);

  start_program({"--transcription-server-port=0"});
  import_whisper_model();
  // The dictation bar's own calls: the snippet starts as the held key
  // starts it, and stops as the bar stops it once the key is let go.
  const json started = invoke("start_recording", {{"micDeviceId", nullptr},
                                                  {"speakerDeviceId", nullptr},
                                                  {"micMuted", false},
                                                  {"speakerMuted", true},
                                                  {"kind", "snippet"},
                                                  {"origin", "dictation-hotkey"},
                                                  {"captureSystemAudio", false},
                                                  {"triggerContext", "hotkey:down"},
                                                  {"sourceApp", nullptr},
                                                  {"dictationTone", nullptr}});
  ASSERT_EQ(started.value("ok", false), true) << started.dump();
  const std::string id = started["value"].get<std::string>();
  program->read_for(500ms);
  ASSERT_TRUE(voice.speak(*speech, kMicrophoneLevel));
  program->read_for(std::chrono::milliseconds(static_cast<long>(speech_seconds * 1000) + 1500));
  program->mark();
  const auto released = Clock::now();
  const auto stopped = invoke("stop_recording", {{"origin", "dictation-bar"},
                                                 {"expectedKind", "snippet"},
                                                 {"expectedRecordingId", id}});
  ASSERT_EQ(stopped.value("ok", false), true) << stopped.dump();
  // The bar shows the transcript the finalized dictation carries.
  const std::string finalized = "[event] dictation-session-finalized ";
  ASSERT_TRUE(program->wait_for_line(finalized, 120s)) << printed_output(*program);
  const auto took = Clock::now() - released;
  std::string heard;
  for (const auto& line : program->lines())
    if (line.starts_with(finalized)) {
      const auto payload = json::parse(line.substr(finalized.size()), nullptr, false);
      if (payload.is_object() && payload.value("id", "") == id) heard = payload.value("transcript", "");
    }
  ASSERT_FALSE(heard.empty()) << "the snippet holds no transcript\n" << printed_output(*program);

  // whisper.cpp's program on the clip the dictation saved (else on the
  // speech played), heard as the program hears a finished clip.
  const fs::path saved = root / id / "mixed_audio.wav";
  const bool heard_saved = fs::exists(saved);
  const auto cli = whisper_cli_transcript(beside_test_program(QL_WHISPER_CLI), models->whisper,
                                          as_16k(heard_saved ? saved : *speech), CliDecoding::Clip);
  ASSERT_TRUE(cli) << "whisper-cli failed";
  const std::vector<Scored> rows = {
      {heard_saved ? "whisper-cli, the saved clip" : "whisper-cli, the speech played", word_errors(spoken, *cli), *cli},
      {"program: dictation", word_errors(spoken, heard), heard}};
  print_table(std::to_string(sentences.size()) + " dictated sentences", rows);
  std::cout << "[real-models] dictation: transcript " << std::setprecision(1) << seconds(took)
            << " s after the stop; heard: " << heard << "\n[real-models] whisper-cli heard: " << *cli << "\n";
  std::cout.flush();
  EXPECT_LE(rows[1].errors.rate(), allowed_rate(rows[0].errors, kClipRatio, kClipSlackWords))
      << heard << "\nagainst\n"
      << *cli;
}

// A command called on a thread of its own, so that the test reads the
// program's output meanwhile (a program whose output nobody reads stops
// at its next line once the pipe is full).
struct BackgroundCall {
  std::atomic<bool> done{false};
  json reply;
  std::thread thread;
  BackgroundCall(const BridgeAddress& bridge, std::string command, json args) {
    thread = std::thread([this, &bridge, command = std::move(command), args = std::move(args)] {
      try {
        BridgeCaller own(630s);
        reply = own.invoke(bridge, command, args);
      } catch (const std::exception& e) {
        reply = json{{"ok", false}, {"error", e.what()}};
      }
      done = true;
    });
  }
  ~BackgroundCall() {
    if (thread.joinable()) thread.join();
  }
  BackgroundCall(const BackgroundCall&) = delete;
  BackgroundCall& operator=(const BackgroundCall&) = delete;
};

// On a small machine the recording's own transcription comes first, in
// either order, with the real engines. On two processors of its own: a
// local summary asked for while a recording transcribes waits, its page
// told that the transcription is why, and starts no runner until the
// recording is finished; and a summary already generating when the user
// asks for the recording's re-transcription is held where it is (its
// runner stopped, its page told why) until the re-transcription has ended,
// then answers in full, where both used to go on side by side and lose.
TEST_F(RealRoadTest, OnTwoProcessorsALocalSummaryAndATranscriptionTakeTurnsEitherWayRound) {
  const std::vector<std::string> said(meeting_sentences().begin(), meeting_sentences().begin() + 4);
  auto speech = voice.render("turns.wav", joined_sentences(said));
  ASSERT_TRUE(speech) << speech.error().message;
  const double speech_seconds = wav_seconds(*speech);
  {
    PinnedProcessors two(2);
    start_program({"--transcription-server-port=0"});
  }
  import_whisper_model();
  install_local_language_model();
  // The recording's automatic title would be one more run in the queue
  // (the settings' switch turns it off): the summaries alone take turns
  // with the transcriptions here.
  ok_value("set_auto_generate_titles_enabled", {{"enabled", false}});
  // An earlier meeting to summarise, as the library holds it.
  db::Recording earlier;
  earlier.id = "earlier";
  earlier.title = "Orion planning";
  earlier.kind = "recording";
  earlier.created_at = earlier.visited_at =
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  earlier.transcript = joined_sentences({meeting_sentences().begin(), meeting_sentences().begin() + 8});
  ok_value("create_recording", {{"recording", json::parse(db::recording_to_json(earlier).dump())}});
  const auto summary_args = [](const std::string& request) {
    return json{{"recordingId", "earlier"}, {"style", "bullets"}, {"requestId", request}};
  };
  const auto of_request = [](const std::string& line, const std::string& prefix, const std::string& request) {
    if (!line.starts_with(prefix)) return false;
    const auto payload = json::parse(line.substr(prefix.size()), nullptr, false);
    return payload.is_object() && payload.value("requestId", "") == request;
  };
  // The first line at or after `from` of `request`'s event `prefix`; -1: none.
  const auto first_line_of = [&](const std::string& prefix, const std::string& request, std::size_t from = 0) {
    const auto& lines = program->lines();
    for (std::size_t i = from; i < lines.size(); ++i)
      if (of_request(lines[i], prefix, request)) return static_cast<long>(i);
    return -1L;
  };
  const auto read_until = [&](const std::function<bool()>& done, std::chrono::seconds bound) {
    const auto give_up = Clock::now() + bound;
    while (!done() && Clock::now() < give_up) program->read_for(20ms);
    return done();
  };
  const std::string token = "[event] llm-token ", waiting = "[event] llm-waiting ";
  // The small model samples what it writes: three answers that are no
  // summary end in the program's own refusal, which answers the request as
  // fully as a summary does. The turns are what this checks.
  const auto answered = [](const json& reply) {
    return reply.value("ok", false) ||
           reply.value("error", std::string()) == std::string(summaries::kLocalModelCouldNotSummarize);
  };

  // The transcription first: a recording, and a summary asked for during it.
  const std::string id = caller.start_recording(bridge);
  ASSERT_FALSE(id.empty());
  program->read_for(1s);
  ASSERT_TRUE(voice.speak(*speech, kMicrophoneLevel));
  const auto spoken_until = Clock::now() + std::chrono::milliseconds(static_cast<long>(speech_seconds * 1000)) + 2s;
  BackgroundCall during(bridge, "summarize_transcript", summary_args("during"));
  ASSERT_TRUE(read_until([&] { return first_line_of(waiting, "during") >= 0; }, 60s))
      << "the summary asked for during the recording was not told it waits";
  auto told = json::parse(program->lines()[first_line_of(waiting, "during")].substr(waiting.size()));
  EXPECT_EQ(told, json({{"requestId", "during"}, {"ahead", 0}, {"reason", "transcription"}}));
  while (Clock::now() < spoken_until) {
    program->read_for(100ms);
    EXPECT_TRUE(children_named(program->pid(), "llama-run").empty()) << "a runner beside the recording";
  }
  program->mark();
  const auto stopped = invoke("stop_recording", {{"origin", "manual"}});
  ASSERT_EQ(stopped.value("ok", false), true) << stopped.dump();
  ASSERT_TRUE(program->wait_for_line("[event] recording-processing-finished ", 300s)) << printed_output(*program);
  const auto finished_at = static_cast<long>(program->lines().size());
  ASSERT_TRUE(read_until([&] { return during.done.load(); }, 630s));
  EXPECT_TRUE(answered(during.reply)) << during.reply.dump();
  EXPECT_GE(first_line_of(token, "during"), finished_at - 1) << "the summary ran beside the recording";

  // The run first: a summary generating when the re-transcription is asked.
  const auto summary_at = Clock::now();
  BackgroundCall before(bridge, "summarize_transcript", summary_args("before"));
  ASSERT_TRUE(read_until([&] { return first_line_of(token, "before") >= 0 || before.done; }, 120s));
  const long generating = first_line_of(token, "before");
  ASSERT_GE(generating, 0) << "the summary streamed nothing: " << before.reply.dump();
  const auto from = static_cast<std::size_t>(generating);
  const auto again_at = Clock::now();
  BackgroundCall again(bridge, "retranscribe_recording", {{"recordingId", id}});
  ASSERT_TRUE(read_until([&] { return first_line_of(waiting, "before", from) >= 0 || again.done; }, 300s));
  const long held_at = first_line_of(waiting, "before", from);
  ASSERT_GE(held_at, 0) << "the summary generating beside the re-transcription was not held";
  // Read at once: the re-transcription takes seconds, the runner stays
  // stopped until it ends (the stop takes effect when the runner is next
  // scheduled, a moment after the signal on a busy machine).
  const auto runners = children_named(program->pid(), "llama-run");
  ASSERT_EQ(runners.size(), 1u);
  bool held_still = false;
  for (const auto give_up = Clock::now() + 5s; !held_still && !again.done && Clock::now() < give_up;
       std::this_thread::sleep_for(5ms))
    held_still = process_state_letter(runners.front()) == 'T';
  EXPECT_TRUE(held_still) << "the held summary's runner is not stopped";
  told = json::parse(program->lines()[held_at].substr(waiting.size()));
  EXPECT_EQ(told, json({{"requestId", "before"}, {"ahead", 0}, {"reason", "transcription"}}));
  ASSERT_TRUE(read_until([&] { return again.done.load(); }, 600s));
  const auto again_took = Clock::now() - again_at;
  EXPECT_EQ(again.reply.value("ok", false), true) << again.reply.dump();
  ASSERT_TRUE(read_until([&] { return before.done.load(); }, 630s));
  const auto summary_took = Clock::now() - summary_at;
  ASSERT_TRUE(answered(before.reply)) << before.reply.dump();
  if (before.reply.value("ok", false)) EXPECT_FALSE(before.reply["value"].get<std::string>().empty());
  EXPECT_GE(first_line_of(token, "before", static_cast<std::size_t>(held_at)), 0)
      << "the held summary did not go on after the re-transcription";
  std::cout << "[real-models] two processors: re-transcription " << std::fixed << std::setprecision(1)
            << seconds(again_took)
            << " s beside a held summary, which answered " << seconds(summary_took) << " s after it was asked\n";
  std::cout.flush();
}

}  // namespace
}  // namespace ql::test
