/*
 * Checks the helpers around transcribing a recording: changing sample rates, counting lines,
 * allowing one run per recording, building transcripts, and reading the language setting and audio
 * path. Most tests pass small literal inputs to free functions, with a fixed time so that
 * timestamps can be compared exactly. The set of active recordings is shared by the whole process,
 * so the tests that take ids give them back. The settings test instead writes to a real store and
 * reads the value back through the app's settings.
 */
#include "transcription/retranscription_support.hpp"

#include <thread>

#include "app/settings_values.hpp"
#include "support/real_app.hpp"
#include "transcription/audio_loading.hpp"
#include "transcription/plain_transcript_files.hpp"

namespace ql::transcription::test {
namespace {

// Both constants are the same instant, in seconds and in milliseconds, and must be changed
// together.
const SystemTime kNow = SystemTime(std::chrono::seconds(1'700'000'000));
constexpr std::int64_t kNowMs = 1'700'000'000'000;

TEST(Resampling, DoublingInterpolatesAndHoldsTheLastSample) {
  const std::vector<float> in = {0, 1, 2};
  // Output sample i reads input position i/2, so index 3 lies at 1.5. Index 5 lies at 2.5, past
  // the last input, and repeats 2.
  EXPECT_EQ(resample_linear(in, 16000, 32000), (std::vector<float>{0, 0.5f, 1, 1.5f, 2, 2}));
  EXPECT_EQ(resample_to_rate(in, 16000, 32000), (std::vector<float>{0, 0.5f, 1, 1.5f, 2, 2}));
  EXPECT_EQ(resample_linear(in, 16000, 16000), in);
  // 441 samples at 44,100 Hz last 10 ms, which is 160 samples at 16,000 Hz.
  EXPECT_EQ(resample_linear(std::vector<float>(441, 0.25f), 44100, 16000).size(), 160u);
  EXPECT_EQ(resample_to_rate(std::vector<float>(441, 0.25f), 44100, 16000).size(), 160u);
  // Three samples at half the rate make 1.5, cut down to one.
  EXPECT_EQ(resample_linear(in, 32000, 16000), (std::vector<float>{0}));
  EXPECT_TRUE(resample_linear({}, 16000, 8000).empty());
}

TEST(Resampling, ARateOfZeroOrAnEndlessOutputGivesNothing) {
  const std::vector<float> in(1000, 1.0f);
  // The last pair would turn 1,000 samples into 4,000,000,000,000, so the result is empty rather
  // than a huge allocation. A zero rate on either side is empty too, which avoids dividing by it.
  for (auto [from, to] : {std::pair<std::uint32_t, std::uint32_t>{0, 16000}, {16000, 0}, {0, 0}, {1, 4'000'000'000u}}) {
    EXPECT_TRUE(resample_linear(in, from, to).empty()) << from << " " << to;
    EXPECT_TRUE(resample_to_rate(in, from, to).empty()) << from << " " << to;
  }
}

TEST(TranscriptLines, BlankLinesAndTheFinalLineFeedDoNotCount) {
  EXPECT_EQ(count_nonblank_lines("one two\nthree four\n   \n"), 2u);
  EXPECT_EQ(count_nonblank_lines("a\r\n\r\nb"), 2u);
  EXPECT_EQ(count_nonblank_lines(""), 0u);
  EXPECT_EQ(count_nonblank_lines("\n\n"), 0u);
  // This space takes three bytes in UTF-8, so a test for ASCII white space alone would count two
  // lines here.
  EXPECT_EQ(count_nonblank_lines("\u3000\n x"), 1u);  // ideographic space is white space
}

TEST(RetranscriptionGuard, ARecordingRunsOnceAtATime) {
  ASSERT_TRUE(mark_retranscription_active("rec-guard"));
  auto second = mark_retranscription_active("rec-guard");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "Transcription is already running for this recording");
  auto ids = active_retranscription_ids();
  EXPECT_NE(std::find(ids.begin(), ids.end(), "rec-guard"), ids.end());
  unmark_retranscription_active("rec-guard");
  // A released id can be taken again, and success carries the id itself.
  EXPECT_EQ(mark_retranscription_active("rec-guard"), "rec-guard");
  mark_retranscription_inactive("rec-guard");
  ids = active_retranscription_ids();
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "rec-guard"), ids.end());
}

TEST(RetranscriptionGuardStress, OnlyOneOfManyThreadsGetsEachRecording) {
  // Eight threads compete for the same 200 ids. More than 200 wins would mean an id was granted
  // twice, fewer that one was refused to everybody.
  std::atomic<int> won{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        if (mark_retranscription_active("stress-" + std::to_string(i))) ++won;
    });
  // Ids are released only after all threads have joined; an earlier release would let a slower
  // thread win the same id again and spoil the count.
  for (auto& th : threads) th.join();
  EXPECT_EQ(won.load(), 200);
  for (int i = 0; i < 200; ++i) unmark_retranscription_active("stress-" + std::to_string(i));
}

TEST(TranscriptBuilding, PlainTextIsOneSegmentTimedByItsWords) {
  // Without word times the length is estimated from the word count: five words last 2.0 s, and
  // empty text still gets 1.0 s rather than a segment of no length.
  auto t = single_segment_transcript("r1", "one two three four five", "mixed", kNow);
  ASSERT_EQ(t.segments.size(), 1u);
  const auto& s = t.segments[0];
  EXPECT_EQ(s.id, 1u);
  EXPECT_EQ(s.text, "one two three four five");
  EXPECT_EQ(s.source, "mixed");
  EXPECT_EQ(s.timestamp, kNowMs);
  EXPECT_DOUBLE_EQ(s.start_time, 0.0);
  EXPECT_DOUBLE_EQ(s.end_time, 2.0);
  EXPECT_EQ(t.duration, 2.0);
  EXPECT_EQ(t.language, "en");
  EXPECT_EQ(t.recording_id, "r1");
  EXPECT_DOUBLE_EQ(single_segment_transcript("r", "", "mixed", kNow).segments[0].end_time, 1.0);
}

// This type belongs to the test, so build_transcript_from_words has to accept item types it does
// not know. The brace initialisers below depend on the order of the members.
struct Item {
  std::string text;
  std::optional<double> start;
  std::optional<double> duration;
  std::optional<std::uint32_t> speaker;
  std::optional<double> confidence;
  std::optional<std::vector<WordResult>> words;
};

// The punctuated form comes last here but second in WordResult. Confidence is fixed at 0.9 so that
// it can be told apart from an item's own.
WordResult word(std::string w, double start, double end, std::optional<std::uint32_t> speaker = std::nullopt,
                std::optional<std::string> punctuated = std::nullopt) {
  return {std::move(w), std::move(punctuated), start, end, 0.9, speaker};
}

TEST(TranscriptBuilding, WordsOfOneSpeakerMakeOneSegmentPunctuationAttached) {
  // The speaker changes from 0 to 1 at "world", which starts a second segment. The comma joins
  // "Hello" without a space and extends that segment's end to 0.6.
  std::vector<Item> items = {
      {"Hello, world", 0.0, 2.0, std::nullopt, 0.8,
       std::vector<WordResult>{word("Hello", 0.0, 0.5, 0), word(",", 0.5, 0.6, 0), word("world", 1.0, 1.5, 1)}}};
  auto t = build_transcript_from_words("r", items, kNow);
  ASSERT_EQ(t.segments.size(), 2u);
  EXPECT_EQ(t.segments[0].text, "Hello,");
  EXPECT_EQ(t.segments[0].speaker_label, "Speaker 1");
  EXPECT_EQ(t.segments[0].speaker, 0u);
  EXPECT_DOUBLE_EQ(t.segments[0].start_time, 0.0);
  EXPECT_DOUBLE_EQ(t.segments[0].end_time, 0.6);
  EXPECT_EQ(t.segments[1].text, "world");
  EXPECT_EQ(t.segments[1].speaker_label, "Speaker 2");
  EXPECT_EQ(t.segments[0].timestamp, kNowMs);
  // Segments built in one call are spaced 1 ms apart, so their timestamps differ and keep their
  // order.
  EXPECT_EQ(t.segments[1].timestamp, kNowMs + 1);
  // The item's 0.8 is used, not the word's 0.9.
  EXPECT_EQ(t.segments[1].confidence, 0.8);
  EXPECT_EQ(t.segments[1].source, "mixed");
}

TEST(TranscriptBuilding, OneSpeakerWithoutPunctuatedFormsKeepsTheItemsText) {
  // Joining the bare words would lose the capital, the comma and the full stop, so the item's own
  // text is kept whole.
  std::vector<Item> items = {{"Well, it's fine.", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              std::vector<WordResult>{word("well", 0, 0.4), word("it's", 0.5, 0.8), word("fine", 0.9, 1.2)}}};
  auto t = build_transcript_from_words("r", items, kNow);
  ASSERT_EQ(t.segments.size(), 1u);
  EXPECT_EQ(t.segments[0].text, "Well, it's fine.");
  EXPECT_FALSE(t.segments[0].speaker_label);

  // Punctuated forms given: the words are joined, "'s" attached.
  items[0].words = std::vector<WordResult>{word("it", 0, 0.2, std::nullopt, "It"), word("'s", 0.2, 0.3),
                                           word("done", 0.4, 0.8, std::nullopt, "done.")};
  t = build_transcript_from_words("r", items, kNow);
  ASSERT_EQ(t.segments.size(), 1u);
  EXPECT_EQ(t.segments[0].text, "It's done.");
}

TEST(TranscriptBuilding, ItemsWithoutUsableWordsAreTimedFromWhatTheyHave) {
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "word ";
  // An item without times starts where the previous segment ended: 10 + 2 = 12, then the thirty
  // words run 10 s to 22. The third item has neither text nor words and yields no segment. The
  // fourth has only blank words, so its text comes from the item, but their times still give 30 to
  // 33.
  std::vector<Item> items = {
      {"first", 10.0, 2.0, 2, std::nullopt, std::nullopt},          // 10..12, Speaker 3
      {thirty, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},  // 12..22
      {"   ", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::vector<WordResult>{word("  ", 1, 2), word("", 2, 3)}},  // nothing at all
      {"from words", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::vector<WordResult>{word(" ", 30, 31), word("", 31, 33)}},  // 30..33
  };
  auto t = build_transcript_from_words("r", items, kNow);
  ASSERT_EQ(t.segments.size(), 3u);
  EXPECT_DOUBLE_EQ(t.segments[0].start_time, 10.0);
  EXPECT_DOUBLE_EQ(t.segments[0].end_time, 12.0);
  // Speaker numbers count from zero and labels from one, so speaker 2 reads "Speaker 3".
  EXPECT_EQ(t.segments[0].speaker_label, "Speaker 3");
  EXPECT_DOUBLE_EQ(t.segments[1].start_time, 12.0);
  EXPECT_DOUBLE_EQ(t.segments[1].end_time, 22.0);
  EXPECT_EQ(t.segments[2].text, "from words");
  EXPECT_DOUBLE_EQ(t.segments[2].start_time, 30.0);
  EXPECT_DOUBLE_EQ(t.segments[2].end_time, 33.0);
  // Duration is the last segment's end, so the silent gap from 22 to 30 is included.
  EXPECT_EQ(t.duration, 33.0);
}

class SupportSettingsTest : public ::testing::Test, public ::ql::test::RealApp {};

TEST_F(SupportSettingsTest, TheLanguageSettingAsACode) {
  struct Case {
    std::optional<nlohmann::json> stored;
    std::optional<std::string> code;
  };
  // The value is trimmed, lower-cased and cut at the first "-" or "_". "Auto", an empty string and
  // a value that is not a string all mean no fixed language.
  const Case cases[] = {{std::nullopt, std::nullopt},      {nlohmann::json("Auto"), std::nullopt},
                        {nlohmann::json("zh-Hant"), "zh"},  {nlohmann::json("en-US"), "en"},
                        {nlohmann::json("pt_BR"), "pt"},    {nlohmann::json(" FR "), "fr"},
                        {nlohmann::json(""), std::nullopt}, {nlohmann::json(true), std::nullopt}};
  for (const auto& c : cases) {
    auto store = app::open_app_settings_file(app, "settings.json");
    ASSERT_TRUE(store);
    // The cases share one settings file, so the absent case must remove the key instead of just
    // not setting it.
    if (c.stored) (*store)->set("transcription_language", *c.stored);
    else (*store)->remove("transcription_language");
    EXPECT_EQ(read_transcription_language(settings), c.code) << (c.stored ? c.stored->dump() : "absent");
  }
}

TEST(AudioPath, AMissingPathSaysWhy) {
  auto missing = audio_file_or_not_found(std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "Audio file not found. Recording may have been deleted or audio storage is disabled.");
  // A given path comes back unchanged, though the test creates no file there.
  EXPECT_EQ(audio_file_or_not_found(std::filesystem::path("/r/a.wav")), std::filesystem::path("/r/a.wav"));
}

}  // namespace
}  // namespace ql::transcription::test
