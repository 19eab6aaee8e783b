// A finished dictation: the whole-clip dispatch and its Whisper fallback,
// the snippet's id, row and clip files, the transcription pass over the
// saved audio, the finalize pipeline's three roads with the order of what
// the front end sees, the deferred audio save, and arming (dictation into
// the chat is chat_dictation_test.cpp's).

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>

#include "app/app_state.hpp"
#include "cloud/http_clients.hpp"
#include "support/sim_api_keys.hpp"
#include "support/net/fake_server.hpp"
#include "support/net/multipart.hpp"
#include "support/net/test_ca.hpp"
#include "audio/wav_file.hpp"
#include "dictation/deferred_clip_audio.hpp"
#include "dictation/chat_dictation.hpp"
#include "dictation/dictation_transcription.hpp"
#include "dictation/finalize_pipeline.hpp"
#include "dictation/warm_dictation.hpp"
#include "finalize_fixture.hpp"
#include "transcription/whisper_engine.hpp"
#include "transcription/whisper_model_cache.hpp"

namespace ql::dictation::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ql::test::DeepgramFakeConnection;
using ql::test::FakeDeepgram;

// Whisper with no model named. The dispatch cases also compare recorded calls against this value,
// so it stands both for the request and for the shape of the fallback call.
const DictationSttBackend kWhisper{DictationSttEngine::Whisper, std::nullopt};

// The sign flips with each sample, so the level is the same at every point of the clip and its
// mean is zero for an even count. That makes a clip that is plainly loud or quiet by its level
// alone, which is what the energy gate needs to be tested; n = 0 gives an empty clip.
std::vector<float> tone(std::size_t n, float level) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = (i % 2 == 0) ? level : -level;
  return out;
}

// The samples of a 16-bit file the recorder wrote (after its fixed header).
std::vector<std::int16_t> pcm16_samples(const fs::path& file) {
  // The file must hold at least the header, because the sizes are unsigned and a shorter file
  // would make the subtraction wrap. The bytes are copied as they lie, so this relies on a
  // little-endian host, as WAV samples are little-endian.
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::int16_t> out((bytes.size() - audio::kWavHeaderBytes) / 2);
  std::memcpy(out.data(), bytes.data() + audio::kWavHeaderBytes, out.size() * 2);
  return out;
}

// ---- the whole-clip dispatch ----

TEST_F(FinalizeTest, TheRequestedEngineFallsBackToWhisperOnTheSameSamples) {
  const std::vector<float> samples = tone(1600, 0.1f);
  // Nothing creates this file. The cases only check whether the path is handed on, and the engines
  // that get it are either scripted or fail before they would read it.
  const fs::path file = library.path() / "snippet_x" / "mixed_audio.wav";
  struct Case {
    const char* name;
    DictationSttBackend engine;
    std::optional<fs::path> file;
    // Left empty, the requested engine is not scripted and gives the program's own error, such as
    // Groq's refusal to work without a file.
    std::optional<Result<std::string>> primary;  // the requested engine's answer (file engines only)
    Result<std::string> whisper;
    // The second member names the engine whose text was used, so after a fallback it is "whisper"
    // and not the engine that was asked for.
    Result<ClipTranscript> expected;
    std::optional<std::string> warn;  // the fallback line, when one is due
    // Two when the requested engine failed and Whisper was asked after it; one when the requested
    // engine gave text, or when it was Whisper itself, which has nothing to fall back to.
    std::size_t engine_calls;
  };
  // Blank text is judged by who gave it. From the requested engine it counts as a failure:
  // OpenAI's "  " leads to the fallback, and Whisper's " \n " becomes an error when Whisper was
  // the one requested. From Whisper as the fallback it is accepted, so "" comes back as a
  // transcript. Usable text is returned untrimmed, as " groq words " shows.
  const Case cases[] = {
      {"Groq without a file", {DictationSttEngine::Groq, "m"}, std::nullopt, std::nullopt, std::string("hi"),
       ClipTranscript{"hi", "whisper"}, "[dictation] groq failed: groq requires an audio file; whisper fallback", 2},
      {"Parakeet is not built", {DictationSttEngine::Parakeet, std::nullopt}, std::nullopt, std::nullopt,
       std::string(" w "), ClipTranscript{" w ", "whisper"},
       "[dictation] parakeet failed: Parakeet feature not enabled. Build with --features parakeet; whisper fallback",
       2},
      {"Apple Speech with a file", {DictationSttEngine::AppleSpeech, std::nullopt}, file, std::nullopt,
       std::string("w"), ClipTranscript{"w", "whisper"},
       "[dictation] apple_speech failed: Apple Speech requires macOS; whisper fallback", 2},
      {"Groq with its text, untrimmed", {DictationSttEngine::Groq, "m"}, file, std::string(" groq words "),
       std::string("unused"), ClipTranscript{" groq words ", "groq"}, std::nullopt, 1},
      {"Whisper without a model", kWhisper, std::nullopt, std::nullopt,
       fail("no Whisper model available for dictation"), fail("no Whisper model available for dictation"),
       std::nullopt, 1},
      {"Whisper with only white space", kWhisper, std::nullopt, std::nullopt, std::string(" \n "),
       fail("whisper produced no usable text"), std::nullopt, 1},
      {"OpenAI blank, the fallback's empty text stands", {DictationSttEngine::OpenAi, std::nullopt}, file,
       std::string("  "), std::string(""), ClipTranscript{"", "whisper"},
       "[dictation] openai failed: openai produced no usable text; whisper fallback", 2},
      {"both fail: Whisper's error", {DictationSttEngine::Quillory, std::nullopt}, file, fail("cloud down"),
       fail("whisper dictation transcription failed: boom"), fail("whisper dictation transcription failed: boom"),
       "[dictation] ql_transcription failed: cloud down; whisper fallback", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one set of engines, so answers and calls are wiped first. Without that,
    // Groq's scripted text would outlive its case and the call counts would add up across the
    // table.
    auto& scripted = engines;
    scripted->reset();
    if (c.primary) scripted->answer(c.engine.engine, *c.primary);
    scripted->answer(DictationSttEngine::Whisper, c.whisper);
    ::ql::test::LogCapture capture;
    auto got = runtime->block_on(transcribe_dictation_clip(services, samples, c.file, c.engine));
    EXPECT_EQ(got, c.expected);
    // The count is checked as well as the wording: one warning for each fallback, and none when
    // the requested engine's result stands, even if that result is an error from Whisper.
    EXPECT_EQ(capture.lines_with("whisper fallback").size(), c.warn ? 1u : 0u);
    if (c.warn) EXPECT_TRUE(capture.contains(*c.warn));
    const auto calls = scripted->calls();
    // This has to stop the test on a mismatch, because front() and back() below need at least one
    // recorded call.
    ASSERT_EQ(calls.size(), c.engine_calls);
    // The fallback always runs on the caller's samples, without a file.
    EXPECT_EQ(calls.back().samples, samples.size());
    // The "Apple Speech with a file" case gives this its weight: the first call gets the path, and
    // the fallback must drop it and work from the samples.
    if (calls.back().engine == kWhisper) EXPECT_FALSE(calls.back().file);
    // The model chosen for Groq must reach the engine along with the engine's kind, so "m" has to
    // show up in the first call.
    if (c.engine.engine == DictationSttEngine::Groq && c.file) EXPECT_EQ(calls.front().engine.model, "m");
  }
}

TEST_F(FinalizeTest, WithoutScriptedEnginesTheProgramsOwnEnginesAnswer) {
  state.clear();
  services.clip_engines = nullptr;  // no engines of the test's, and no Whisper model in this home
  const Result<ClipTranscript> no_model = fail(std::string(kNoDictationWhisperModel));
  EXPECT_EQ(runtime->block_on(transcribe_dictation_clip(services, tone(100, 0.1f), std::nullopt, kWhisper)), no_model);
  ::ql::test::LogCapture capture;
  // Both engines fail here. The caller gets Whisper's error, while Groq's own reason survives only
  // in the log line checked below.
  EXPECT_EQ(runtime->block_on(transcribe_dictation_clip(services, tone(100, 0.1f), std::nullopt,
                                                        {DictationSttEngine::Groq, std::nullopt})),
            no_model);
  EXPECT_TRUE(capture.contains("[dictation] groq failed: groq requires an audio file; whisper fallback"));
}

// ---- the snippet's id, row and files ----

TEST(SnippetFilesTest, SnippetIdsAreSequencedAndWrapAfter9999) {
  // One timestamp serves all three ids, so the sequence number is the only thing that can tell
  // them apart.
  const auto now = std::chrono::system_clock::now();
  // Starting at 9998 puts the wrap inside three calls: 9998, 9999, then 0000. The counter outlives
  // a single call, so the test sets it rather than counting on where earlier tests left it.
  set_snippet_sequence_for_test(9998);
  const std::string a = next_snippet_id(now);
  const std::string b = next_snippet_id(now);
  const std::string c = next_snippet_id(now);
  // Eight digits of date, six of time, three of milliseconds and four of sequence. The widths are
  // fixed, which is what lets the last check cut off exactly four characters.
  const std::regex shape(R"(^snippet_\d{8}_\d{6}_\d{3}_\d{4}$)");
  for (const auto& id : {a, b, c}) EXPECT_TRUE(std::regex_match(id, shape)) << id;
  EXPECT_TRUE(a.ends_with("_9998"));
  EXPECT_TRUE(b.ends_with("_9999"));
  EXPECT_TRUE(c.ends_with("_0000"));
  EXPECT_EQ(a.substr(0, a.size() - 4), c.substr(0, c.size() - 4)) << "same millisecond, told apart by the sequence";
}

TEST(SnippetFilesTest, ClipSamplesBecomeSixteenBitsByClampingScalingAndTruncating) {
  struct Case {
    float in;
    std::int16_t out;
  };
  // The sample is clamped to -1..1, multiplied by 32767 and cut toward zero. So 0.99999 gives
  // 32766.67 and ends as 32766, not 32767; -0.00001 gives -0.33 and ends as 0; -1.0 gives -32767,
  // so -32768 is not reached. NaN has no place in the range and becomes silence.
  const Case cases[] = {{1.5f, 32767},  {1.0f, 32767},  {0.99999f, 32766}, {-1.0f, -32767},
                        {-7.0f, -32767}, {0.0f, 0},     {-0.00001f, 0},    {std::nanf(""), 0}};
  for (const auto& c : cases) EXPECT_EQ(clip_sample_to_i16(c.in), c.out) << c.in;
}

TEST(SnippetFilesTest, BothClipFilesAreWrittenAt48kHzEvenWhenEmpty) {
  ::ql::test::TempDir dir;
  // The three samples cover clamping, truncation and the negative end, so the 16-bit file shows
  // that it went through the same conversion as clip_sample_to_i16.
  ASSERT_TRUE(write_dictation_clip_wavs(dir.path(), std::vector<float>{1.5f, 0.99999f, -1.0f}));
  EXPECT_EQ(pcm16_samples(dir.path() / "mixed_audio.wav"), (std::vector<std::int16_t>{32767, 32766, -32767}));
  // The float file keeps four bytes per sample, so three samples add 12 bytes to its header.
  EXPECT_EQ(fs::file_size(dir.path() / "mixed_audio_f32.wav"), audio::kWavFloatHeaderBytes + 3 * 4);
  // This writes into the same folder again. The sizes must drop to the bare headers, which shows
  // that existing files are replaced and that an empty clip still yields two files.
  ASSERT_TRUE(write_dictation_clip_wavs(dir.path(), {}));
  EXPECT_EQ(fs::file_size(dir.path() / "mixed_audio.wav"), audio::kWavHeaderBytes);
  EXPECT_EQ(fs::file_size(dir.path() / "mixed_audio_f32.wav"), audio::kWavFloatHeaderBytes);
  // A folder that is not there: the writer's error.
  EXPECT_FALSE(write_dictation_clip_wavs(dir.path() / "missing", std::vector<float>{0.1f}));
}

TEST(SnippetFilesTest, TheRowCarriesTheTriggerRecordAndRoundedTimes) {
  using namespace std::chrono;
  // A fixed instant, 2026-03-04 15:07 UTC, so that the timestamps inside the trigger record can be
  // compared as literal text.
  const auto now = sys_days{2026y / 3 / 4} + 15h + 7min;
  struct Case {
    double seconds;
    std::int64_t duration;
    std::int64_t start_ms_before_end;
  };
  // The duration is rounded to whole seconds, while the start time keeps milliseconds: 2.4994 s is
  // stored as 2 but starts 2499 ms before the end, and 2.5 s is stored as 3 but starts 2500 ms
  // before it. NaN and negative lengths count as 0, so start and end coincide.
  for (const Case c : {Case{2.4994, 2, 2499}, Case{2.5, 3, 2500}, Case{0.0, 0, 0}, Case{std::nan(""), 0, 0},
                       Case{-3.0, 0, 0}}) {
    SCOPED_TRACE(c.seconds);
    const db::Recording r = build_snippet_recording("snippet_1", "/r/snippet_1", "/r/snippet_1/mixed_audio.wav",
                                                    std::nullopt, std::nullopt, c.seconds, now);
    EXPECT_EQ(r.duration, c.duration);
    EXPECT_EQ(*r.record_end - *r.record_start, milliseconds(c.start_ms_before_end));
  }
  const db::Recording r = build_snippet_recording("snippet_1", "/r/snippet_1", "/r/snippet_1/mixed_audio.wav",
                                                  "Notes", std::nullopt, 1.0, now);
  EXPECT_EQ(r.kind, "snippet");
  EXPECT_EQ(r.recording_origin, "notchbar-warm");
  EXPECT_EQ(r.storage_dir, "/r/snippet_1");
  EXPECT_EQ(r.audio_path, "/r/snippet_1/mixed_audio.wav");
  EXPECT_EQ(r.transcript, std::nullopt);
  EXPECT_EQ(r.dictation_tone, std::nullopt);
  // Both sides are parsed, so key order and white space do not matter, but an extra or missing key
  // fails. The nested dictationOutcome starts as "processing" at stage "capture"; it is the part
  // that outcome_of reads back and that the later passes replace.
  EXPECT_EQ(json::parse(*r.auto_trigger_debug),
            json::parse(R"({"debugKind":"snippet-trigger","recordedAt":"2026-03-04T15:07:00Z","origin":"notchbar-warm",
              "triggerContext":null,"sessionKind":"snippet","sourceApp":"Notes","dictationTone":null,
              "parentRecordingId":null,"captureSystemAudio":false,"micMuted":false,"speakerMuted":true,
              "reason":"Snippet session started from the Notch Bar warm-microphone path.",
              "dictationOutcome":{"status":"processing","stage":"capture","code":null,
                "message":"Audio was captured and is being processed.","backend":null,
                "occurredAt":"2026-03-04T15:07:00Z","retryCount":0}})"));
}

TEST(SnippetFilesTest, TheTitleAndIdFollowTheLocalTimeZone) {
  using namespace std::chrono;
  // 15:07:09.250 UTC is 10:07:09.250 in the zone set below, so a title or id built from UTC would
  // show 15 instead of 10.
  const auto at = sys_days{2026y / 3 / 4} + 15h + 7min + 9s + 250ms;
  {
    ::ql::test::ScopedEnv env;
    env.set("TZ", "EST5");  // five hours behind UTC, no daylight time
    // The C library keeps the zone it last read, so a changed TZ takes effect for certain only
    // after this call.
    tzset();
    EXPECT_EQ(snippet_title(at), "Dictation 10:07 AM");
    // The sequence is padded to four digits: 7 becomes 0007, after date, time and milliseconds in
    // local time.
    EXPECT_EQ(sequenced_local_name("snippet_", at, 7), "snippet_20260304_100709_250_0007");
    // The two ends of the 12-hour clock: 17:05 UTC is 12:05 local and must read PM, and 05:05 UTC
    // is 00:05 local and must read 12:05 AM rather than 0:05.
    EXPECT_EQ(snippet_title(sys_days{2026y / 3 / 4} + 17h + 5min), "Dictation 12:05 PM");
    EXPECT_EQ(snippet_title(sys_days{2026y / 3 / 4} + 5h + 5min), "Dictation 12:05 AM");
  }
  // Runs after the block that held the changed environment has ended, so that later tests do not
  // keep working with the zone set inside it.
  tzset();
}

}  // namespace
}  // namespace ql::dictation::test

namespace ql::dictation::test {
namespace {

// ---- the transcription pass over the saved clip ----

class TranscriptionPassTest : public FinalizeTest {
 protected:
  // A snippet row whose folder holds the clip files of `samples` (48 kHz).
  std::string saved_snippet(const std::vector<float>& samples, std::optional<std::string> transcript = std::nullopt) {
    // The files are written before the row is inserted, and the row points at the 16-bit one. A
    // transcript given here stands for text the row already had before the pass, which a blank
    // retry must not lose. The stored length is one second whatever the sample count.
    const std::string id = next_snippet_id(std::chrono::system_clock::now());
    const fs::path folder = recordings_root() / id;
    fs::create_directories(folder);
    EXPECT_TRUE(write_dictation_clip_wavs(folder, samples));
    db::Recording r = build_snippet_recording(id, folder, folder / "mixed_audio.wav", "Notes", "casual", 1.0,
                                              std::chrono::system_clock::now());
    r.transcript = std::move(transcript);
    EXPECT_TRUE(runtime->block_on(db::insert_recording(*database, r)));
    return id;
  }
  // Runs one pass to its end and returns its event. An `streamed` text stands for what the live
  // stream delivered, and `primary` for the failure of the engine that was tried first.
  json run(const std::string& id, std::string backend, std::optional<std::string> streamed = std::nullopt,
           std::optional<recording_core::PrimaryDictationFailure> primary = std::nullopt) {
    // Some tests run several passes on one fixture. Clearing first makes the check for exactly one
    // event count this pass alone.
    recorded.clear();
    // The library the registry holds, as the recording flows hand it over.
    runtime->block_on(run_dictation_transcription(services, state.try_get<db::Database>(), id, std::move(backend),
                                                  std::move(streamed), std::move(primary)));
    const auto events = recorded.payloads_of("dictation-session-finalized");
    EXPECT_EQ(events.size(), 1u);
    return events.empty() ? json() : events.back();
  }
};

// One second at 48 kHz, the rate of the saved files. This clip is loud enough to pass the energy
// gate and the next one is all zeros, so choosing between them decides whether an engine is asked
// at all.
const std::vector<float> kSpeech48k = tone(48000, 0.25f);
const std::vector<float> kSilence48k(48000, 0.0f);
// The message is compared later as the first half of a longer one, so the pass must carry it
// through word for word.
const recording_core::PrimaryDictationFailure kStreamFailed{"deepgram", "stream_final_result_timeout",
                                                   "Deepgram did not return a final transcript after dictation ended."};

TEST_F(TranscriptionPassTest, ASilentSavedClipEndsEmptyWithoutAskingAnEngine) {
  // No engine is scripted, and Whisper would then answer "whisper text". An empty transcript
  // therefore shows that the gate ended the pass before any engine ran.
  const std::string id = saved_snippet(kSilence48k);
  const json event = run(id, "whisper");
  EXPECT_EQ(event["hadSpeech"], false);
  EXPECT_EQ(event["transcript"], "");
  EXPECT_EQ(event["failureCode"], "no_speech_detected");
  EXPECT_EQ(event["sourceApp"], "Notes");
  EXPECT_EQ(event["saveFailed"], false);
  const json outcome = outcome_of(id);
  EXPECT_EQ(outcome["status"], "empty");
  EXPECT_EQ(outcome["stage"], "transcription");
  EXPECT_EQ(outcome["code"], "no_speech_detected");
  EXPECT_EQ(outcome["message"], kNoSpeechInSavedAudioMessage);
  EXPECT_TRUE(engines->calls().empty());
  EXPECT_TRUE(log.contains("[DICT-DBG] on-disk whole-clip pass -> NO SPEECH (energy gate)"));
}

TEST_F(TranscriptionPassTest, TheOutcomeFollowsWhatTheRetryAndThePrimaryGave) {
  struct Case {
    const char* name;
    std::string backend;
    // Picks the saved clip: the tone or the silent one.
    bool speech;
    std::optional<std::string> row_transcript;
    std::optional<std::string> streamed;
    Result<std::string> whisper;
    std::optional<recording_core::PrimaryDictationFailure> primary;
    std::string transcript;
    // Tells whether there was speech to transcribe, not whether transcribing worked. It stays true
    // when the engine fails on an audible clip, so a lost dictation can be told from an empty one.
    bool had_speech;
    std::string status;
    std::optional<std::string> code;  // stored and sent
    std::optional<std::string> message;
  };
  const std::string primary_text = kStreamFailed.message;
  // Speaker labels and bracketed sounds are filtered out, so "[Music]" alone counts as blank and
  // the row's own text is used, with its double space reduced to one. Silence outranks an earlier
  // failure: with kStreamFailed and a silent clip the outcome is "empty", not "failed". When an
  // audible clip follows a primary failure, the message joins the primary's text and the result of
  // the retry. A local engine's "insufficient credits" remains a plain transcription failure.
  const Case cases[] = {
      {"the retry's text, filtered", "whisper", true, std::nullopt, std::nullopt,
       std::string("Speaker 1: hello there [Music]"), std::nullopt, "hello there", true, "succeeded", std::nullopt,
       std::nullopt},
      {"a streamed text skips the retry", "deepgram", true, std::nullopt, std::string("  streamed words "),
       fail("unused"), std::nullopt, "streamed words", true, "succeeded", std::nullopt, std::nullopt},
      {"a blank streamed text is ignored", "whisper", true, std::nullopt, std::string("   "),
       std::string("from the file"), std::nullopt, "from the file", true, "succeeded", std::nullopt, std::nullopt},
      {"a local engine's failure", "whisper", true, std::nullopt, std::nullopt, fail("insufficient credits"),
       std::nullopt, "", true, "failed", "transcription_failed",
       "The whisper transcription engine could not process the saved audio."},
      {"a blank retry keeps the row's text", "whisper", true, std::string("kept  text"), std::nullopt,
       std::string("[Music]"), std::nullopt, "kept text", true, "succeeded", std::nullopt, std::nullopt},
      {"the primary failed and the retry recovered", "whisper", true, std::nullopt, std::nullopt,
       std::string("recovered"), kStreamFailed, "recovered", true, "succeeded_with_warning",
       "primary_failed_fallback_succeeded", primary_text + " Saved-audio retry (whisper) recovered the dictation."},
      {"the primary failed and the clip was silent", "whisper", false, std::nullopt, std::nullopt,
       std::string("unused"), kStreamFailed, "", false, "empty", "no_speech_detected",
       std::string(kNoSpeechInSavedAudioMessage)},
      {"the primary and the retry failed", "whisper", true, std::nullopt, std::nullopt, fail("broken"), kStreamFailed,
       "", true, "failed", "primary_and_fallback_failed",
       primary_text + " Saved-audio retry (whisper): The whisper transcription engine could not process the saved "
                      "audio."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the earlier answers matters less than the next line's order: reset() wipes the
    // scripts, so the case's answer has to be set after it.
    engines->reset();
    engines->answer(DictationSttEngine::Whisper, c.whisper);
    const std::string id = saved_snippet(c.speech ? kSpeech48k : kSilence48k, c.row_transcript);
    const json event = run(id, c.backend, c.streamed, c.primary);
    EXPECT_EQ(event["transcript"], c.transcript);
    EXPECT_EQ(event["hadSpeech"], c.had_speech);
    // A successful event may lack this key, and operator[] on a const json requires the key to
    // exist. value() turns its absence into null, which can then be compared.
    EXPECT_EQ(event.value("failureCode", json()), c.code ? json(*c.code) : json());
    if (c.message) EXPECT_EQ(event["failureMessage"], *c.message);
    const json outcome = outcome_of(id);
    EXPECT_EQ(outcome["status"], c.status);
    if (c.code) EXPECT_EQ(outcome["code"], *c.code);
    // The row must end up with the same filtered text as the event, so "kept  text" is stored
    // again as "kept text". An empty result must leave an earlier transcript as it was.
    EXPECT_EQ(row(id)->transcript.value_or(""), c.row_transcript && c.transcript.empty() ? *c.row_transcript
                                                                                          : c.transcript);
  }
}

TEST_F(TranscriptionPassTest, CloudErrorsAreClassifiedOnlyForTheCloudBackend) {
  // This setting stays in place for both runs below. Only the backend name passed to run() differs
  // between them, so the difference in failure codes comes from that argument.
  set_setting("dictation_stt_backend", "ql_transcription");
  engines->answer(DictationSttEngine::Quillory, fail("402: Insufficient credits"));
  // Whisper fails with the same words because, when both engines fail, the dispatch returns
  // Whisper's error. The text then reads the same in both runs and cannot itself explain the
  // different codes.
  engines->answer(DictationSttEngine::Whisper, fail("402: Insufficient credits"));
  const std::string id = saved_snippet(kSpeech48k);
  json event = run(id, "ql_transcription");
  EXPECT_EQ(event["failureCode"], "provider_insufficient_credits");
  // The pass was asked with the file of the snippet's folder.
  ASSERT_FALSE(engines->calls().empty());
  EXPECT_EQ(engines->calls().front().file, recordings_root() / id / "mixed_audio.wav");
  // A new snippet is used, so the outcome stored by the first run has no part in the second.
  event = run(saved_snippet(kSpeech48k), "whisper");
  EXPECT_EQ(event["failureCode"], "transcription_failed");
}

TEST_F(TranscriptionPassTest, WithoutALibraryOnlyTheEventIsSent) {
  // Empties the registry, so run() finds no database there and hands the pass a null library. The
  // event must still go out, or the front end would keep waiting for the dictation's end.
  state.clear();
  const json event = run("snippet_gone", "whisper");
  EXPECT_EQ(event["id"], "snippet_gone");
  EXPECT_EQ(event["hadSpeech"], false);
  EXPECT_EQ(event["sourceApp"], nullptr);
  // With no library there is no audio to judge, so the event claims neither speech nor a reason
  // for its absence.
  EXPECT_FALSE(event.contains("failureCode"));
}

}  // namespace
}  // namespace ql::dictation::test

namespace ql::dictation::test {
namespace {

// ---- the finalize pipeline ----

class PipelineTest : public FinalizeTest {
 protected:
  PipelineTest() {
    // What the front end could see of the library and the disk when the
    // dictation's end was announced.
    events.listen("dictation-session-finalized", [this](const std::string&, const EventBus::Payload& payload) {
      // The check happens inside the listener because afterwards both the row and the file exist
      // on the normal roads and the order could no longer be seen. row_exists reads through its
      // own connection, so it sees only committed rows and does not block on the runtime as row()
      // does.
      const std::string id = payload.value("id", "");
      at_event.push_back({row_exists(id), fs::exists(recordings_root() / id / "mixed_audio.wav")});
    });
  }
  struct Seen {
    bool row = false;
    bool wav = false;
  };

  // Ends the armed dictation as the key's release does; the snippet id.
  std::optional<std::string> release() {
    // The disarm is spawned and the test keeps pumping until it finishes, so the simulated capture
    // and the event delivery can move on meanwhile. The join then merely collects the result. An
    // empty id means nothing was captured; an error also comes back empty, but is recorded as a
    // test failure first.
    auto disarmed = spawn<Result<std::optional<std::string>>>(
        runtime->executor(), warm_dictation_disarm(services, database, std::string("Notes"), std::string("casual")));
    EXPECT_TRUE(pump_until([&] { return disarmed.is_finished(); }));
    auto id = runtime->block_on(disarmed.join());
    EXPECT_TRUE(id) << id.error().message;
    return id ? *id : std::nullopt;
  }
  // Waits for the end of the pipeline: the event, and "snippets-updated"
  // when the audio is saved after it.
  void wait_for_end(bool snippets_updated) {
    EXPECT_TRUE(pump_until([&] {
      // The counts must be exactly one, so a dictation announced twice in one go does not pass as
      // finished.
      return recorded.count("dictation-session-finalized") == 1 &&
             (!snippets_updated || recorded.count("snippets-updated") == 1);
    }));
    // Pumps a little longer, so that an unexpected late event arrives before the test counts them.
    // Checks such as "no snippets-updated" depend on this.
    pump_for(20ms);
  }
  json finalized() {
    auto all = recorded.payloads_of("dictation-session-finalized");
    return all.empty() ? json() : all.front();
  }
  std::size_t wav_samples(const std::string& id) {
    // Two bytes per sample after the fixed header, for one channel.
    return (fs::file_size(recordings_root() / id / "mixed_audio.wav") - audio::kWavHeaderBytes) / 2;
  }

  // One entry per announcement, so its size also shows how often the end was announced.
  std::vector<Seen> at_event;
};

TEST_F(PipelineTest, AStreamedTextIsAnnouncedFirstThenStoredThenItsAudioSaved) {
  start(kDeepgram);
  // 400 ms at 16 kHz is 6400 samples, which reach the fake server as two binary messages. The
  // sample count returns in the file check at the end.
  h.run_for(400ms);
  ASSERT_TRUE(deepgram_has([](const DeepgramFakeConnection& c) { return c.binary_count() == 2; }));
  ASSERT_TRUE(deepgram.send_text(0, FakeDeepgram::results("hello world", true)));
  // The text must have been taken in before the key is released; otherwise the test would depend
  // on whether the reply or the release came first.
  ASSERT_TRUE(pump_until([&] { return partials() == 1; }));

  const auto id = release();
  ASSERT_TRUE(id);
  EXPECT_TRUE(std::regex_match(*id, std::regex(R"(^snippet_\d{8}_\d{6}_\d{3}_\d{4}$)"))) << *id;
  // Waiting for "snippets-updated" is needed before looking at the disk, as on this road the audio
  // is saved after the announcement.
  wait_for_end(true);

  const json event = finalized();
  EXPECT_EQ(event["backend"], "deepgram");
  EXPECT_EQ(event["transcript"], "hello world");
  EXPECT_EQ(event["sourceApp"], "Notes");
  EXPECT_EQ(event["dictationTone"], "casual");
  EXPECT_EQ(event["settleMaxWaitMs"], 520);
  ASSERT_EQ(at_event.size(), 1u);
  EXPECT_FALSE(at_event[0].row) << "the row comes after the event";
  EXPECT_FALSE(at_event[0].wav) << "the audio comes last";
  // The list refresh names this snippet, and it is sent once the row can point at its audio.
  EXPECT_EQ(recorded.payloads_of("snippets-updated"), (std::vector<json>{{{"recordingId", *id}}}));

  const auto r = row(*id);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->transcript, "hello world");
  EXPECT_EQ(r->audio_path, (recordings_root() / *id / "mixed_audio.wav").string());
  EXPECT_EQ(outcome_of(*id)["status"], "succeeded");
  EXPECT_EQ(outcome_of(*id)["backend"], "deepgram");
  EXPECT_TRUE(fs::exists(recordings_root() / *id / "mixed_audio_f32.wav"));
  // 6400 samples at 16 kHz become 19200 at 48 kHz.
  EXPECT_EQ(wav_samples(*id), 3 * 6400u) << "16 kHz capture written at 48 kHz";
  // The streamed text was enough, so no whole-clip engine may be asked, neither the requested kind
  // nor Whisper.
  EXPECT_TRUE(engines->calls().empty());
  EXPECT_TRUE(log.contains("[WarmDictation] streamed finalize " + *id));
}

TEST_F(PipelineTest, ALocalEngineTranscribesInMemoryAndStillAnnouncesBeforeStoring) {
  // No backend setting is written in this test, and the event below shows that Whisper is what
  // runs then. The speaker label checks that the in-memory road filters its text as the saved-clip
  // pass does.
  engines->answer(DictationSttEngine::Whisper, std::string("Speaker 1: fast words"));
  arm();
  h.run_for(400ms);
  const auto id = release();
  ASSERT_TRUE(id);
  wait_for_end(true);
  const json event = finalized();
  EXPECT_EQ(event["backend"], "whisper");
  EXPECT_EQ(event["transcript"], "fast words");
  ASSERT_EQ(at_event.size(), 1u);
  EXPECT_FALSE(at_event[0].row);
  EXPECT_FALSE(at_event[0].wav);
  ASSERT_EQ(engines->calls().size(), 1u);
  EXPECT_FALSE(engines->calls()[0].file) << "in memory, no file";
  // The engine hears the capture at its own rate. The rise to 48 kHz concerns the saved files
  // only, so 6400 and not 19200 samples are expected.
  EXPECT_EQ(engines->calls()[0].samples, 6400u) << "at 16 kHz";
  EXPECT_EQ(row(*id)->transcript, "fast words");
  EXPECT_TRUE(log.contains("[WarmDictation] fast finalize " + *id));
}

TEST_F(PipelineTest, AFileEngineGetsTheSavedClipAndTheEventComesLast) {
  // The part before the colon selects the engine and the rest its model. The event later reports
  // "groq" alone, while the engine call must carry both.
  set_setting("dictation_stt_backend", "groq:whisper-large-v3");
  engines->answer(DictationSttEngine::Groq, std::string("groq words"));
  arm();
  h.run_for(400ms);
  const auto id = release();
  ASSERT_TRUE(id);
  // The audio is on disk before the event here, so there is no later save to announce and waiting
  // for "snippets-updated" would time out.
  wait_for_end(false);
  EXPECT_TRUE(log.contains("[DICT-DBG] WAV-first path (fast_path_tried=false, backend=groq:whisper-large-v3)"));
  const json event = finalized();
  EXPECT_EQ(event["backend"], "groq");
  EXPECT_EQ(event["transcript"], "groq words");
  ASSERT_EQ(at_event.size(), 1u);
  // The reverse of the two roads above: an engine that works from a file needs the clip saved
  // first, so row and audio are already there when the end is announced.
  EXPECT_TRUE(at_event[0].row);
  EXPECT_TRUE(at_event[0].wav);
  ASSERT_EQ(engines->calls().size(), 1u);
  EXPECT_EQ(engines->calls()[0].engine, (DictationSttBackend{DictationSttEngine::Groq, "whisper-large-v3"}));
  EXPECT_EQ(engines->calls()[0].file, recordings_root() / *id / "mixed_audio.wav");
  // Recorded during the call itself, so it proves the file was there when the engine was asked and
  // not merely by the end of the pipeline.
  EXPECT_TRUE(engines->calls()[0].file_existed);
  EXPECT_EQ(outcome_of(*id)["status"], "succeeded");
  EXPECT_EQ(recorded.count("snippets-updated"), 0u);
}

TEST_F(PipelineTest, ASilentTapStillLeavesItsFilesAndTheSavedClipPassDecides) {
  // A microphone that delivers only zeros. It is made the default before arming, since the capture
  // has to come from it.
  h.host->plug(platform::SimDevice{"quiet", "Quiet", true, false, {16000, 1, platform::SampleFormat::F32}, 200ms,
                                   [](std::uint64_t, std::size_t n) { return std::vector<double>(n, 0.0); }});
  h.host->set_default_input("quiet");
  set_setting("dictation_stt_backend", "parakeet");
  arm();
  h.run_for(400ms);
  const auto id = release();
  ASSERT_TRUE(id);
  wait_for_end(false);
  EXPECT_TRUE(log.contains("[DICT-DBG] fast STT backend=parakeet -> NO SPEECH (energy gate)"));
  // The energy gate ends the in-memory attempt without text, so the pipeline goes on to save the
  // clip and lets the pass over the file settle the outcome. That is why a silent tap still leaves
  // a row and both files.
  EXPECT_TRUE(log.contains("[DICT-DBG] WAV-first path (fast_path_tried=true, backend=parakeet)"));
  const json event = finalized();
  EXPECT_EQ(event["hadSpeech"], false);
  EXPECT_EQ(event["failureCode"], "no_speech_detected");
  EXPECT_EQ(outcome_of(*id)["status"], "empty");
  EXPECT_TRUE(fs::exists(recordings_root() / *id / "mixed_audio_f32.wav"));
  // Silence is caught by the gate on both passes, so Parakeet is never asked and its missing
  // support does not show up as a failure.
  EXPECT_TRUE(engines->calls().empty());
}

TEST_F(PipelineTest, ARefusedRowStillDeliversTheTranscribedTextMarkedUnsaved) {
  set_setting("dictation_stt_backend", "groq");
  engines->answer(DictationSttEngine::Groq, std::string("still delivered"));
  // Set up before the dictation starts and through a separate connection, so the pipeline meets
  // the refusal as an ordinary database error on its own insert.
  refuse(kRefuseInsert);
  arm();
  h.run_for(400ms);
  const auto id = release();
  ASSERT_TRUE(id);
  wait_for_end(false);
  const json event = finalized();
  EXPECT_EQ(event["transcript"], "still delivered");
  EXPECT_EQ(event["backend"], "groq");
  // Transcription and storage are reported apart: the text and hadSpeech say the dictation worked,
  // while saveFailed and the storage failure say it was not kept. The user's words must not be
  // dropped because the library refused them.
  EXPECT_EQ(event["hadSpeech"], true);
  EXPECT_EQ(event["saveFailed"], true);
  EXPECT_EQ(event["failureStage"], "storage");
  EXPECT_EQ(event["failureCode"], "snippet_save_failed");
  EXPECT_FALSE(row(*id));
  // 1811 is SQLite's extended result code for a constraint raised by a trigger, here by
  // RAISE(ABORT).
  EXPECT_TRUE(log.contains("[WarmDictation] create_recording failed: error returned from database: (1811) insert refused"));
}

TEST_F(PipelineTest, ADisarmWithNothingCapturedRepliesNullAndStartsNothing) {
  const auto id = release();  // never armed: no owner, no clip
  EXPECT_FALSE(id);
  EXPECT_TRUE(log.contains("[WarmDictation] disarm: nothing captured"));
  // Gives a pipeline started by mistake time to announce itself; without the wait, the count below
  // would be zero either way.
  pump_for(20ms);
  EXPECT_EQ(recorded.count("dictation-session-finalized"), 0u);
}

// ---- the deferred audio save ----

class DeferredSaveTest : public FinalizeTest {
 protected:
  // A snippet row without audio path, as the streamed road inserts it.
  std::string snippet_row() {
    const std::string id = next_snippet_id(std::chrono::system_clock::now());
    db::Recording r = build_snippet_recording(id, recordings_root() / id, recordings_root() / id / "mixed_audio.wav",
                                              std::nullopt, std::nullopt, 1.0, std::chrono::system_clock::now());
    // build_snippet_recording fills in the audio path, so it is removed again. Otherwise the tests
    // could not tell whether the deferred save had attached it.
    r.audio_path.reset();
    EXPECT_TRUE(runtime->block_on(db::insert_recording(*database, r)));
    return id;
  }
  void save(const std::string& id, fs::path folder, std::vector<float> samples, std::uint32_t rate, bool row_created) {
    // Makes each count of "snippets-updated" belong to a single save, even when a test saves
    // twice.
    recorded.clear();
    // The folder is passed apart from the id, so a test can aim the files at a place that cannot
    // be made while the row stays valid. The call blocks until the save is over, and the results
    // can be read right after it.
    runtime->block_on(save_deferred_clip_audio(
        services.recorder(), DeferredClipAudio{database, id, folder, folder / "mixed_audio.wav", std::move(samples),
                                               rate, "deepgram", row_created}));
  }
};

TEST_F(DeferredSaveTest, TheClipIsWrittenAt48kHzAndAttachedToTheRow) {
  struct Case {
    std::uint32_t rate;
    std::size_t samples;
    std::size_t written;
  };
  // At 48000 Hz the 4800 samples are written as they are. At 44100 Hz one second is resampled, so
  // 44100 samples become 48000.
  for (const Case c : {Case{48000, 4800, 4800}, Case{44100, 44100, 48000}}) {
    SCOPED_TRACE(c.rate);
    const std::string id = snippet_row();
    // The outcome left by the insert. A save that works must leave it untouched, as the text's
    // outcome was settled before the audio was saved.
    const json before = outcome_of(id);
    save(id, recordings_root() / id, tone(c.samples, 0.2f), c.rate, true);
    EXPECT_EQ((fs::file_size(recordings_root() / id / "mixed_audio.wav") - audio::kWavHeaderBytes) / 2, c.written);
    EXPECT_EQ(row(id)->audio_path, (recordings_root() / id / "mixed_audio.wav").string());
    EXPECT_EQ(outcome_of(id), before) << "a successful save stores no outcome";
    EXPECT_EQ(recorded.payloads_of("snippets-updated"), (std::vector<json>{{{"recordingId", id}}}));
  }
}

TEST_F(DeferredSaveTest, FailuresBecomeAWarningOnTheRowAndTheListIsStillRefreshed) {
  // The folder cannot be made: a file stands where it would go.
  std::string id = snippet_row();
  fs::create_directories(recordings_root());
  std::ofstream(recordings_root() / "blocker") << "x";
  // The target lies beneath a regular file, so creating the folder has to fail whatever the user's
  // permissions are.
  save(id, recordings_root() / "blocker" / id, tone(480, 0.2f), 48000, true);
  json outcome = outcome_of(id);
  // The text is already delivered and stored at this point, so losing the audio lowers the outcome
  // to a warning and not to a failure.
  EXPECT_EQ(outcome["status"], "succeeded_with_warning");
  EXPECT_EQ(outcome["stage"], "audio");
  EXPECT_EQ(outcome["code"], "audio_save_failed");
  EXPECT_EQ(outcome["message"], kAudioSaveFailedWarning);
  EXPECT_EQ(recorded.count("snippets-updated"), 1u);
  EXPECT_TRUE(log.contains("[WarmDictation] deferred wav write failed for " + id));

  // The files are written but the row refuses its audio path.
  refuse(kRefuseAudioPath);
  id = snippet_row();
  save(id, recordings_root() / id, tone(480, 0.2f), 48000, true);
  EXPECT_TRUE(fs::exists(recordings_root() / id / "mixed_audio.wav"));
  // The clip is on disk but the row does not point at it, which is why this case has a code of its
  // own, distinct from a failed write.
  EXPECT_EQ(row(id)->audio_path, std::nullopt);
  outcome = outcome_of(id);
  EXPECT_EQ(outcome["code"], "audio_path_save_failed");
  EXPECT_EQ(outcome["message"], kAudioPathSaveFailedWarning);
  EXPECT_EQ(recorded.count("snippets-updated"), 1u);
}

TEST_F(DeferredSaveTest, WithoutARowTheFilesAreWrittenAndNothingIsAnnounced) {
  const std::string id = "snippet_never_stored";
  // The last argument says that no row was created. The audio is still kept, but there is no list
  // entry to attach it to or to refresh.
  save(id, recordings_root() / id, tone(480, 0.2f), 48000, false);
  EXPECT_TRUE(fs::exists(recordings_root() / id / "mixed_audio_f32.wav"));
  EXPECT_EQ(recorded.count("snippets-updated"), 0u);
  EXPECT_FALSE(row(id));
}

}  // namespace
}  // namespace ql::dictation::test

namespace ql::dictation::test {
namespace {

// ---- arming ----

class ArmTest : public FinalizeTest {
 protected:
  ArmTest() {
    // The state has to be registered before it is looked up on the next line, since `shared` is
    // the registry's own entry and is what the arm command receives.
    app::manage_app_state(state, app::AppState(app, nullptr, app::AppSettings{}));
    shared = state.try_get<app::SharedAppState>();
  }
  Result<void> arm_command(std::optional<std::string> mic) {
    // Pumped until done for the same reason as the release of the pipeline tests. What returns is
    // the command's own result, so a refused arming reaches the caller as an error.
    auto armed = spawn<Result<void>>(runtime->executor(), warm_dictation_arm(services, shared, std::move(mic)));
    EXPECT_TRUE(pump_until([&] { return armed.is_finished(); }));
    return runtime->block_on(armed.join());
  }
  std::shared_ptr<app::SharedAppState> shared;
};

TEST_F(ArmTest, TheMicrophoneSettingWinsOverTheFrontEndsChoice) {
  struct Case {
    nlohmann::json setting;  // null: absent
    std::optional<std::string> mic_device_id;
    std::optional<std::string> device;
  };
  // A stored setting beats the front end's choice, even when it is "system-default": with "usb"
  // offered, the fourth case still ends with no named device. From either source, "system-default"
  // means no preference. The order matters too, as the third case must clear the "built-in" that
  // the second one left in the microphone.
  const Case cases[] = {
      {nullptr, std::string("usb"), std::string("usb")},
      {"built-in", std::string("usb"), std::string("built-in")},
      {nullptr, std::string("system-default"), std::nullopt},
      {"system-default", std::string("usb"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting.dump());
    auto store = app::open_app_settings_file(app, "settings.json");
    ASSERT_TRUE(store);
    // Null stands for a key that is absent, so it is removed rather than stored as a JSON null.
    if (c.setting.is_null()) {
      (*store)->remove("preferred_microphone");
    } else {
      (*store)->set("preferred_microphone", c.setting);
    }
    ASSERT_TRUE((*store)->save());
    apply_dictation_microphone(services, c.mic_device_id);
    EXPECT_EQ(h.mic->preferred_device(), c.device);
  }
}

// The first dictation after a start: the local model loads (and warms up)
// while the key is held, not after it is released; a dictation another
// engine transcribes loads nothing.
TEST_F(ArmTest, ArmingForLocalWhisperLoadsTheModelWhileTheKeyIsHeld) {
  // The content is a dummy, because the scripted engine stands in for the real one. The file has
  // to exist under the app's models folder for a local model to be found.
  const fs::path model = home.app_data() / "models" / "ggml-base.bin";
  fs::create_directories(model.parent_path());
  std::ofstream(model) << "model";
  auto engine = std::make_shared<transcription::ScriptedSpeechEngine>();
  auto cache = std::make_shared<transcription::WhisperModelCache>(engine);
  // While this object lives, arming uses the test's cache, so loads can be counted without a real
  // model.
  transcription::ScopedWhisperModelCache scoped{cache};

  set_setting("dictation_stt_backend", "groq:m");
  ASSERT_EQ(arm_command(std::nullopt), Result<void>());
  h.run_for(200ms);
  // The wait before this gives a wrongly started load time to appear in the cache.
  EXPECT_EQ(cache->size(), 0u);
  auto cancelled = spawn<void>(runtime->executor(), warm_dictation_cancel(services));
  ASSERT_TRUE(pump_until([&] { return cancelled.is_finished(); }));

  set_setting("dictation_stt_backend", "whisper");
  ::ql::test::managed_llm_services(app)->processors = 4;
  ASSERT_EQ(arm_command(std::nullopt), Result<void>());
  EXPECT_TRUE(h.mic->is_armed());
  // Arming returns without waiting for the model, so the load is awaited here, with the microphone
  // already armed.
  ASSERT_TRUE(pump_until([&] { return cache->size() == 1u; }));
  EXPECT_EQ(cache->keys(), std::vector<std::string>{model.string()});
  // Warmed up too: one second of silence went through the model.
  ASSERT_TRUE(pump_until([&] { return !engine->calls().empty(); }));
  EXPECT_EQ(engine->calls().front().samples, transcription::kWhisperWarmUpSamples);

  // On 2 cores it loads with no warm-up: the clip at key-up would share
  // both cores with the warm-up's encoder pass.
  auto disarmed = spawn<void>(runtime->executor(), warm_dictation_cancel(services));
  ASSERT_TRUE(pump_until([&] { return disarmed.is_finished(); }));
  // With the model still cached, the second arming would have nothing to load and would prove
  // nothing about 2 cores.
  cache->clear();
  ::ql::test::managed_llm_services(app)->processors = 2;
  const std::size_t before = engine->calls().size();
  ASSERT_EQ(arm_command(std::nullopt), Result<void>());
  ASSERT_TRUE(pump_until([&] { return cache->size() == 1u; }));
  // A warm-up would follow the load, so time passes before the calls are compared with the earlier
  // count.
  h.run_for(200ms);
  // One load for each of the two Whisper armings; the Groq arming added none.
  EXPECT_EQ(engine->loads(), 2u);
  EXPECT_EQ(engine->calls().size(), before);
}

// The clean-up follows the key's release: arming gets its backend ready.
TEST_F(ArmTest, ArmingStartsTheSnippetCleanerPrewarm) {
  ::ql::test::LogCapture seen;
  set_setting("snippet_cleaner_backend", "ql_agent");
  set_setting("dictation_stt_backend", "whisper");
  ASSERT_EQ(arm_command(std::nullopt), Result<void>());
  // The preparation runs beside the arming and may finish after it, so its log line is awaited and
  // not expected at once.
  EXPECT_TRUE(pump_until([&] { return seen.contains("[Dictation] Prewarmed Quillory cleanup connection"); }));
  auto cancelled = spawn<void>(runtime->executor(), warm_dictation_cancel(services));
  ASSERT_TRUE(pump_until([&] { return cancelled.is_finished(); }));
}

TEST_F(ArmTest, ArmingForAnEngineThatDoesNotStreamEmptiesTheStreamFailureSlot) {
  // Plants a failure as an earlier streamed dictation would leave it. If arming did not clear it,
  // this dictation could be reported with a stream failure that was not its own.
  preset_stream_start_failure(*services.streams, 99, kDeepgram);
  set_setting("dictation_stt_backend", "whisper");
  ASSERT_EQ(arm_command(std::nullopt), Result<void>());
  EXPECT_TRUE(h.mic->is_armed());
  EXPECT_FALSE(stored_stream_start_failure(*services.streams));
  EXPECT_FALSE(take_active_dictation_stream(*services.streams));
  // Cancel throws the capture away: nothing to disarm, nothing stored.
  auto cancelled = spawn<void>(runtime->executor(), warm_dictation_cancel(services));
  ASSERT_TRUE(pump_until([&] { return cancelled.is_finished(); }));
  EXPECT_FALSE(h.mic->is_armed());
  auto disarmed = spawn<std::optional<audio::WarmMicClip>>(runtime->executor(), h.mic->disarm_warm_mic());
  ASSERT_TRUE(pump_until([&] { return disarmed.is_finished(); }));
  // An empty optional, not an empty clip: after a cancel the microphone holds no capture to hand
  // over.
  EXPECT_FALSE(runtime->block_on(disarmed.join()));
}

}  // namespace
}  // namespace ql::dictation::test
