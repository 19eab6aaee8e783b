// Merging and splitting recordings through the command surface: real
// recording folders, real WAV and M4A audio, transcripts and rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "audio/wav_file.hpp"
#include "audio_encoder/encoder.hpp"
#include "audio_encoder/wav_pcm.hpp"
#include "core/fs_util.hpp"
#include "library_fixture.hpp"
#include "platform/media_codec.hpp"
#include "support/name_swapper.hpp"
#include "recordings/recording_activity.hpp"
#include "recordings/storage_folders.hpp"
#include "transcription/transcript_data.hpp"
#include "transcription/transcript_files.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Sample i is (start + i) % 20000, which stays inside 16 bits: start 7 gives 7, 8, 9 and reaches 0
// at sample 19993. Neighbouring samples differ, so a cut or join that is off by one sample fails a
// comparison.
std::vector<std::int16_t> ramp(std::size_t count, int start) {
  std::vector<std::int16_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int16_t>((start + static_cast<int>(i)) % 20000);
  return out;
}

// Writes mono 16-bit PCM and creates the folder if needed. A failed ASSERT leaves only this
// helper; the calling test carries on with the failure recorded.
void write_wav(const fs::path& path, std::uint32_t rate, const std::vector<std::int16_t>& samples) {
  fs::create_directories(path.parent_path());
  auto writer = audio::WavWriter::create(path, {rate, 1, audio::WavSampleFormat::Pcm16});
  ASSERT_TRUE(writer) << writer.error().message;
  for (auto s : samples) ASSERT_TRUE(writer->write_i16(s));
  ASSERT_TRUE(writer->finalize());
}

// Stops both at a read error and at the end of the data, returning what was read so far. Callers
// therefore check the size to notice audio that came out short.
std::vector<std::int16_t> read_wav(const fs::path& path) {
  std::vector<std::int16_t> out;
  auto reader = audio_encoder::WavPcmReader::open(path);
  EXPECT_TRUE(reader) << path;
  if (!reader) return out;
  while (true) {
    auto s = reader->read_i16();
    if (!s || !*s) break;
    out.push_back(**s);
  }
  return out;
}

// Points TMPDIR at a private directory, so a test can list what a command left there, and puts the
// recordings under their own storage root. The commands run against real files and rows; the slow_
// helpers wait for their replies.
struct MergeSplitTest : LibraryTest {
  MergeSplitTest() {
    env.set("TMPDIR", tmp.path().string());
    use_storage_root(media_root);
  }

  // A recording with its folder in the storage folder in effect.
  fs::path add_audio_recording(const std::string& id, const std::string& title, const std::string& record_start,
                               const std::string& notes = "") {
    auto r = recording(id, "2025-03-04T12:00:00Z", title, notes);
    // The row starts without transcript text, so whatever a merge or split finds comes from what
    // the test itself adds.
    r.transcript.reset();
    const fs::path folder = media_root / id;
    fs::create_directories(folder);
    r.storage_dir = folder.string();
    // The text must be valid RFC 3339, as the result is dereferenced unchecked. The end is one
    // minute later however long the audio is, which lets tests tell row times from audio length.
    r.record_start = *db::parse_rfc3339(record_start);
    r.record_end = *r.record_start + std::chrono::minutes(1);
    insert(r);
    return folder;
  }
  // A transcript of the given (start, end, text) lines in `folder`.
  void add_transcript(const fs::path& folder, const std::string& id,
                      const std::vector<std::tuple<double, double, std::string>>& lines) {
    auto t = transcription::new_transcript_data(id, std::chrono::system_clock::now());
    // Times are in seconds from the start of the recording.
    for (const auto& [start, end, text] : lines)
      transcription::add_transcript_segment(t, text, "mixed", 1, std::pair{start, end}, {}, {}, {});
    ASSERT_TRUE(transcription::save_transcript_files(folder, t));
  }
  // The audio, decoding and file work takes a while under sanitizers on a
  // loaded machine: wait generously.
  std::optional<platform::Reply> slow_invoke(const std::string& command, json payload) {
    auto rx = shell.invoke(command, std::move(payload), "main");
    // A real clock, separate from the runtime's own, which tests move by hand with advance().
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (std::chrono::steady_clock::now() < deadline) {
      // Each round runs the work that is ready and then looks for the reply; the short sleep gives
      // other threads time to finish theirs.
      runtime->run_until_idle();
      if (auto reply = rx.try_recv()) return *reply;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // No reply in time is an empty optional, which the two wrappers below report as a failure.
    return std::nullopt;
  }
  // Gives JSON null after recording the failure, so a caller that needs a certain type has to
  // check it before using it.
  json slow_answer(const std::string& command, json payload) {
    auto reply = slow_invoke(command, std::move(payload));
    EXPECT_TRUE(reply && reply->success) << command << ": " << (reply ? reply->body : "no reply");
    if (!reply || !reply->success) return nullptr;
    return json::parse(reply->body);
  }
  // The body of a refusal is a JSON string, so it is parsed to compare the plain message without
  // quotes and escapes.
  std::string slow_refusal(const std::string& command, json payload) {
    auto reply = slow_invoke(command, std::move(payload));
    EXPECT_TRUE(reply && !reply->success) << command << ": " << (reply ? reply->body : "no reply");
    if (!reply || reply->success) return "";
    return json::parse(reply->body).get<std::string>();
  }
  // Tells a failed query and a missing row apart from a found one; for either of the first two it
  // records a failure and returns an empty recording, so later comparisons fail instead of
  // crashing.
  db::Recording row(const std::string& id) {
    auto r = runtime->block_on(db::get_recording(*database, id));
    EXPECT_TRUE(r && *r) << id;
    return r && *r ? **r : db::Recording{};
  }
  // The folders merges and splits made in the storage folder.
  std::vector<std::string> new_folders() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code, a storage folder that does not exist gives an empty list instead of
    // throwing.
    for (const auto& e : fs::directory_iterator(media_root, ec))
      if (recordings::is_edit_recording_dir_name(e.path().filename().string())) out.push_back(e.path().filename());
    return out;
  }
  // Lists everything in the private TMPDIR, so an empty result means no command left a file
  // behind.
  std::vector<std::string> temporary_files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tmp.path())) out.push_back(e.path().filename().string());
    return out;
  }

  ql::test::TempDir tmp;
  // Declared after the directory and so destroyed before it.
  ql::test::ScopedEnv env;
  fs::path media_root = data.path() / "media";
};

TEST_F(MergeSplitTest, MergeJoinsInRecordedOrderAndArchivesTheSources) {
  // A: 60 s of WAV, recorded first. B: compressed audio, recorded later.
  const fs::path a = add_audio_recording("A", "  First talk ", "2025-03-04T09:00:00Z", " notes of A ");
  const fs::path b = add_audio_recording("B", "Second talk", "2025-03-04T10:00:00Z", "notes of B");
  // The compressed file decodes at 48 kHz, so A is at 48 kHz too.
  const auto a_samples = ramp(60 * 48000, 0);
  // 60 s at 48 kHz is 2,880,000 samples. A's single transcript line ends at 1.5 s, far from the
  // end of the audio, so the two possible offsets for B's lines cannot be confused.
  write_wav(a / "mixed_audio.wav", 48000, a_samples);
  write_wav(b / "b_source.wav", 48000, ramp(48000 * 4, 7));
  audio_encoder::AudioConverter converter(platform::make_ffmpeg_media_codecs());
  ASSERT_TRUE(converter.encode_wav_to_m4a(b / "b_source.wav", b / "mixed_audio.m4a"));
  // Only the compressed file remains, so the merge has to decode it to get B's audio.
  fs::remove(b / "b_source.wav");
  add_transcript(a, "A", {{0.0, 1.5, "hello from A"}});
  add_transcript(b, "B", {{0.0, 2.0, "first of B"}, {2.0, 3.5, "second of B"}});

  // Selected as B, A on purpose: the result must follow the recorded start times, A at 09:00 and B
  // at 10:00, not the selection.
  auto merged_id = slow_answer("merge_recordings", json{{"recordingIds", {"B", "A"}}});
  ASSERT_TRUE(merged_id.is_string());
  const std::string id = merged_id.get<std::string>();
  EXPECT_TRUE(id.starts_with("merged_")) << id;

  const db::Recording merged = row(id);
  // Named after the earliest source, with the spaces around its title trimmed; the notes below are
  // trimmed the same way.
  EXPECT_EQ(merged.title, "Merged: First talk");
  EXPECT_EQ(merged.merged_from_ids, "[\"A\",\"B\"]");
  EXPECT_EQ(merged.recording_origin, "merge");
  EXPECT_EQ(merged.capture_mode, "audio");
  EXPECT_EQ(merged.notes, "-- First talk --\nnotes of A\n\n-- Second talk --\nnotes of B");
  EXPECT_EQ(merged.transcript, "hello from A\nfirst of B\nsecond of B");
  EXPECT_EQ(merged.record_start, row("A").record_start);
  // A's start and B's end come from the rows, so the merged span is 09:00 to 10:01 although the
  // audio lasts about 64 s.
  EXPECT_EQ(merged.record_end, row("B").record_end);
  EXPECT_EQ(merged.transcription_provider, std::nullopt);
  EXPECT_FALSE(merged.split_from_id);
  ASSERT_TRUE(merged.storage_dir);
  const fs::path folder = *merged.storage_dir;
  // The merged audio is WAV even though one source was M4A.
  EXPECT_EQ(merged.audio_path, (folder / "mixed_audio.wav").string());

  // Audio: A, then B.
  const auto joined = read_wav(folder / "mixed_audio.wav");
  // Needed before std::equal, which is given no end for the second range and would read past a
  // shorter result.
  ASSERT_GT(joined.size(), a_samples.size());
  EXPECT_TRUE(std::equal(a_samples.begin(), a_samples.end(), joined.begin()));
  // B's four seconds are 192,000 samples. Encoding and decoding do not keep the exact count, so
  // about 0.09 s either way is allowed; A's samples above must match exactly.
  EXPECT_NEAR(static_cast<double>(joined.size() - a_samples.size()), 4 * 48000.0, 4200.0);  // codec priming
  // Whole seconds, rounded down: 3,072,000 samples or a little more give 64.
  EXPECT_EQ(merged.duration, static_cast<std::int64_t>(joined.size() / 48000));

  // B's lines come after A's full 60 s.
  auto stitched = transcription::load_transcript_json(folder);
  ASSERT_TRUE(stitched) << stitched.error().message;
  ASSERT_EQ(stitched->segments.size(), 3u);
  EXPECT_EQ(stitched->recording_id, id);
  // Ids are counted anew across the sources: A's line is 1, B's lines are 2 and 3.
  EXPECT_EQ(stitched->segments[2].id, 3u);
  // B's second line ran from 2.0 to 3.5 s; shifted by A's 60 s of audio it becomes 62.0 to 63.5.
  EXPECT_DOUBLE_EQ(stitched->segments[2].start_time, 62.0);
  EXPECT_DOUBLE_EQ(stitched->segments[2].end_time, 63.5);
  EXPECT_EQ(stitched->segments[2].text, "second of B");

  EXPECT_TRUE(row("A").is_archived);
  EXPECT_TRUE(row("B").is_archived);
  EXPECT_TRUE(fs::exists(b / "mixed_audio.m4a")) << "the sources' files stay";
  EXPECT_EQ(temporary_files(), std::vector<std::string>{}) << "the decoded copy of B is gone";
}

TEST_F(MergeSplitTest, MergeRefusals) {
  const fs::path a = add_audio_recording("A", "A", "2025-03-04T09:00:00Z");
  const fs::path b = add_audio_recording("B", "B", "2025-03-04T10:00:00Z");
  // A tenth of a second each, at different sample rates. Each source is usable alone, so the pair
  // passes the checks on single recordings and fails only when the audio is joined.
  write_wav(a / "mixed_audio.wav", 16000, ramp(1600, 0));
  write_wav(b / "mixed_audio.wav", 8000, ramp(800, 0));
  // Has a folder and a row but no audio in it, unlike the video row, which is refused for its
  // capture mode.
  add_audio_recording("silent", "No audio", "2025-03-04T11:00:00Z");
  auto video = recording("V", "2025-03-04T12:00:00Z", "Video");
  video.capture_mode = "video";
  insert(video);

  EXPECT_EQ(slow_refusal("merge_recordings", json{{"recordingIds", {"A"}}}), "Select at least two recordings to merge.");
  EXPECT_EQ(slow_refusal("merge_recordings", json{{"recordingIds", {"A", "B", "A"}}}),
            "Recording A is selected more than once; select each recording only once.");
  EXPECT_EQ(slow_refusal("merge_recordings", json{{"recordingIds", {"A", "nobody"}}}), "Recording nobody not found");
  EXPECT_EQ(slow_refusal("merge_recordings", json{{"recordingIds", {"A", "V"}}}),
            "Recording V is a video recording; merge/split only handles audio recordings today.");
  EXPECT_EQ(slow_refusal("merge_recordings", json{{"recordingIds", {"A", "silent"}}}),
            "Recording silent has no WAV audio on disk — merge/split require mixed_audio.wav.");
  auto mismatch = slow_refusal("merge_recordings", json{{"recordingIds", {"A", "B"}}});
  EXPECT_TRUE(mismatch.starts_with("Audio merge failed: WAV spec mismatch on ")) << mismatch;
  // The other refusals above must not leave a folder behind either, as this lists the whole
  // storage folder.
  EXPECT_EQ(new_folders(), std::vector<std::string>{}) << "the failed merge left its folder";

  // A source still being recorded, or busy with other work, is refused.
  app::AppState app_state(app, nullptr, app::AppSettings{});
  // Marks B as the recording in progress. The same pair that failed on its sample rates above is
  // now refused before its audio is compared.
  app_state.current_recording_id->set_blocking(std::string("B"));
  ASSERT_TRUE(app::manage_app_state(state, std::move(app_state)));
  auto activity = std::make_shared<recordings::RecordingActivity>();
  state.manage(activity);
  EXPECT_EQ(slow_refusal("merge_recordings", json{{"recordingIds", {"A", "B"}}}),
            "Recording B is still being recorded; stop it before merging it.");
  {
    // The claim lasts as long as this object, so the inner block ends it. The split point, 50 ms
    // into 100 ms of audio, is valid, which leaves the upload as the reason for the refusal.
    auto upload = activity->begin("A", recordings::RecordingWork::upload);
    EXPECT_EQ(slow_refusal("split_recording", json{{"recordingId", "A"}, {"splitAtMs", 50}}),
              "Recording A is busy with an upload; try splitting it again when that has finished.");
  }
  EXPECT_FALSE(activity->running("A")) << "a refused command holds no claim";

  ASSERT_EQ(answer("archive_recording", json{{"id", "A"}}), nullptr);
  // B is still marked as being recorded, yet the message names A, which comes first in the
  // selection and is archived.
  EXPECT_EQ(slow_refusal("merge_recordings", json{{"recordingIds", {"A", "B"}}}),
            "Recording A is archived — unarchive it before merging or splitting.");
  // A refused merge must not archive its other source.
  EXPECT_FALSE(row("B").is_archived);
}

TEST_F(MergeSplitTest, SplitCutsAudioTranscriptAndRow) {
  const fs::path s = add_audio_recording("S", " Planning ", "2025-03-04T09:00:00Z");
  // Event times are in milliseconds, unlike the durations. The provider and the diarization mode
  // are set so that the halves can be seen to inherit them.
  exec("UPDATE recordings SET event_start_time = 1000000, event_end_time = 2000000, "
       "transcription_provider = 'deepgram', diarization_mode = 'cloud' WHERE id = 'S'");
  const auto src = row("S");
  const auto samples = ramp(10 * 48000, 3);
  write_wav(s / "mixed_audio.wav", 48000, samples);
  // The cut at 4 s falls inside the second line, which runs from 3.5 to 4.5 s. It must end up
  // whole in one half, neither cut nor repeated.
  add_transcript(s, "S", {{0.0, 3.0, "before"}, {3.5, 4.5, "straddles"}, {5.0, 6.0, "after"}});

  auto ids = slow_answer("split_recording", json{{"recordingId", "S"}, {"splitAtMs", 4000}});
  ASSERT_TRUE(ids.is_array() && ids.size() == 2) << ids;
  const std::string first_id = ids[0].get<std::string>(), second_id = ids[1].get<std::string>();
  EXPECT_TRUE(first_id.starts_with("split_before_")) << first_id;
  EXPECT_TRUE(second_id.starts_with("split_after_")) << second_id;

  const db::Recording first = row(first_id), second = row(second_id);
  EXPECT_EQ(first.title, "Planning (part 1)");
  EXPECT_EQ(second.title, "Planning (part 2)");
  EXPECT_EQ(first.split_from_id, "S");
  EXPECT_EQ(second.split_from_id, "S");
  EXPECT_EQ(first.recording_origin, "split");
  // Ten seconds cut at 4000 ms give 4 and 6.
  EXPECT_EQ(first.duration, 4);
  EXPECT_EQ(second.duration, 6);
  EXPECT_EQ(first.transcription_provider, "deepgram");
  EXPECT_EQ(second.diarization_mode, "cloud");
  // Where the halves meet, the recorded time is the source's start plus 4 s, not the end stored in
  // its row a minute after the start.
  EXPECT_EQ(first.record_end, *src.record_start + std::chrono::seconds(4));
  EXPECT_EQ(second.record_start, *src.record_start + std::chrono::seconds(4));
  // 1,000,000 plus the 4000 ms before the cut. The second half starts at that same value and keeps
  // the source's end.
  EXPECT_EQ(first.event_end_time, 1'004'000);
  EXPECT_EQ(second.event_start_time, 1'004'000);
  EXPECT_EQ(second.event_end_time, 2'000'000);
  // The halves keep their plain transcript, so they stay searchable.
  EXPECT_EQ(first.transcript, "before\n\nstraddles\n\n");
  EXPECT_EQ(second.transcript, "after\n\n");

  const auto a = read_wav(fs::path(*first.storage_dir) / "mixed_audio.wav");
  const auto b = read_wav(fs::path(*second.storage_dir) / "mixed_audio.wav");
  // 4 s at 48 kHz is 192,000 samples and the other 6 s are 288,000, which together make up the
  // source exactly.
  EXPECT_EQ(a.size(), 192000u);
  EXPECT_EQ(b.size(), 288000u);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), samples.begin()));
  // The second half starts at the very next sample, so none is lost or repeated at the cut.
  EXPECT_TRUE(std::equal(b.begin(), b.end(), samples.begin() + 192000));
  auto after = transcription::load_transcript_json(*second.storage_dir);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->segments.size(), 1u);
  // The line began at 5.0 s in the source; less the 4 s before the cut, that is 1.0. Its id starts
  // again at 1.
  EXPECT_DOUBLE_EQ(after->segments[0].start_time, 1.0);
  EXPECT_EQ(after->segments[0].id, 1u);
  EXPECT_TRUE(row("S").is_archived);

  // A half is a recording like any other and can be named for a split, but the point must lie
  // strictly inside it: both 0 and its full 4000 ms are refused.
  EXPECT_EQ(slow_refusal("split_recording", json{{"recordingId", first_id}, {"splitAtMs", 0}}),
            "Split point must be greater than 0 ms.");
  EXPECT_EQ(slow_refusal("split_recording", json{{"recordingId", first_id}, {"splitAtMs", 4000}}),
            "Split point 4000ms is beyond the recording's duration of 4000ms.");
  // A negative number fails as an argument, before the command's own range check, so the message
  // names the argument instead of the split rule.
  auto negative = slow_invoke("split_recording", json{{"recordingId", first_id}, {"splitAtMs", -5}});
  ASSERT_TRUE(negative);
  EXPECT_FALSE(negative->success);
  EXPECT_NE(negative->body.find("invalid args `splitAtMs`"), std::string::npos) << negative->body;
}

TEST_F(MergeSplitTest, AFailedSplitLeavesNoHalves) {
  const fs::path s = add_audio_recording("S", "Cut short", "2025-03-04T09:00:00Z");
  write_wav(s / "mixed_audio.wav", 48000, ramp(4 * 48000, 0));
  // The file ends early: its header still promises four seconds.
  fs::resize_file(s / "mixed_audio.wav", audio::kWavHeaderBytes + 2 * 48000 * 2);
  // The header is followed by 2 * 48000 * 2 bytes, which is two seconds of 16-bit mono. The cut at
  // 1 s is within the data, so the audio runs out only after it, while the second half is being
  // copied.
  const auto refused = slow_refusal("split_recording", json{{"recordingId", "S"}, {"splitAtMs", 1000}});
  EXPECT_TRUE(refused.starts_with("Audio split failed: ")) << refused;
  EXPECT_EQ(new_folders(), std::vector<std::string>{}) << "the failed split left its halves";
  EXPECT_EQ(sql_ids("SELECT id FROM recordings WHERE split_from_id IS NOT NULL"), std::vector<std::string>{});
  // The source stays usable: it is archived only when a split succeeds.
  EXPECT_FALSE(row("S").is_archived);
}

TEST_F(MergeSplitTest, MergeAndSplitCarryTheLinesOfLiveRecordings) {
  // L was transcribed live: its lines are in its row and "transcript.txt",
  // never in "transcript.json". T has a transcript file.
  const fs::path l = add_audio_recording("L", "Live", "2025-03-04T09:00:00Z");
  const fs::path t = add_audio_recording("T", "Filed", "2025-03-04T10:00:00Z");
  write_wav(l / "mixed_audio.wav", 48000, ramp(10 * 48000, 0));
  write_wav(t / "mixed_audio.wav", 48000, ramp(4 * 48000, 0));
  // Two lines of six and four words, each with its speaker in brackets. They carry no times, so
  // the merge has to derive them.
  exec("UPDATE recordings SET transcript = '[Microphone] one two three four five six\n[System] seven eight "
       "nine ten' WHERE id = 'L'");
  add_transcript(t, "T", {{0.5, 1.5, "from the file"}});

  const std::string merged_id = slow_answer("merge_recordings", json{{"recordingIds", {"T", "L"}}}).get<std::string>();
  const db::Recording merged = row(merged_id);
  // The row text keeps the bracketed speakers, while the segments below hold the speaker as a
  // label and the words alone as text.
  EXPECT_EQ(merged.transcript, "[Microphone] one two three four five six\n[System] seven eight nine ten\nfrom the file");
  auto stitched = transcription::load_transcript_json(*merged.storage_dir);
  ASSERT_TRUE(stitched) << stitched.error().message;
  ASSERT_EQ(stitched->segments.size(), 3u);
  EXPECT_EQ(stitched->segments[0].speaker_label, "Microphone");
  EXPECT_EQ(stitched->segments[0].text, "one two three four five six");
  // The live lines share L's ten seconds by their words (six and four).
  EXPECT_DOUBLE_EQ(stitched->segments[0].start_time, 0.0);
  // Ten words over ten seconds is one second a word, so the first line takes 0 to 6 and the second
  // 6 to 10.
  EXPECT_DOUBLE_EQ(stitched->segments[1].start_time, 6.0);
  EXPECT_DOUBLE_EQ(stitched->segments[1].end_time, 10.0);
  // T's line began at 0.5 s and moves by L's ten seconds of audio.
  EXPECT_DOUBLE_EQ(stitched->segments[2].start_time, 10.5);

  // A live recording whose lines only the transcript file kept, split
  // between its lines: each half keeps its own.
  const fs::path f = add_audio_recording("F", "File only", "2025-03-04T11:00:00Z");
  write_wav(f / "mixed_audio.wav", 48000, ramp(10 * 48000, 0));
  // The row has no transcript text, so this file is the one source of F's lines.
  ASSERT_TRUE(write_file_atomically(f / "transcript.txt", "[Microphone] alpha beta\n[Microphone] gamma delta\n"));
  // Two lines of two words share ten seconds equally, 0 to 5 and 5 to 10, so this cut falls
  // exactly between them.
  const auto halves = slow_answer("split_recording", json{{"recordingId", "F"}, {"splitAtMs", 5000}});
  ASSERT_TRUE(halves.is_array() && halves.size() == 2) << halves;
  const db::Recording first = row(halves[0].get<std::string>()), second = row(halves[1].get<std::string>());
  EXPECT_EQ(first.transcript, "[Microphone] alpha beta");
  EXPECT_EQ(second.transcript, "[Microphone] gamma delta");
  auto after = transcription::load_transcript_json(*second.storage_dir);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->segments.size(), 1u);
  // The second line's 5 to 10 s become 0 to 5 once the first half's five seconds are taken off.
  EXPECT_DOUBLE_EQ(after->segments[0].start_time, 0.0);
  EXPECT_DOUBLE_EQ(after->segments[0].end_time, 5.0);
}

// A swapper renaming a fresh link to another file outside the recordings
// over a recording's audio, again and again, beside a few hundred splits:
// each split either refuses in the player's words or cuts the recording's
// own audio, never the other file.
TEST_F(MergeSplitTest, ASplitRacingALinkSwappedOverItsAudioNeverCutsTheOtherFile) {
  const fs::path s = add_audio_recording("S", "Raced", "2025-03-04T09:00:00Z");
  // One second of a constant value. The other file has the same rate and length but holds -2000,
  // so it would split just as well, and a single such sample in a half shows which file was read.
  write_wav(s / "mixed_audio.wav", 8000, std::vector<std::int16_t>(8000, 1000));
  ql::test::TempDir elsewhere;
  const fs::path secret = elsewhere.path() / "secret.wav";
  write_wav(secret, 8000, std::vector<std::int16_t>(8000, -2000));
  int cut = 0;
  int refused = 0;
  int other_file_cut = 0;
  {
    // Swaps names for as long as this block runs, so the attempts below meet the audio in
    // different states.
    ql::test::NameSwapper swapper(s / "mixed_audio.wav", secret);
    for (int attempt = 0; attempt < 200; ++attempt) {
      // A successful split archives S, and an archived recording would be refused for that reason
      // in the next round.
      exec("UPDATE recordings SET is_archived = 0 WHERE id = 'S'");
      runtime->advance(std::chrono::milliseconds(1));  // a new name for each split's halves
      auto reply = slow_invoke("split_recording", json{{"recordingId", "S"}, {"splitAtMs", 500}});
      ASSERT_TRUE(reply) << "no reply to split " << attempt;
      if (!reply->success) {
        const auto why = json::parse(reply->body).get<std::string>();
        // These two refusals are the only ones accepted; any other message means the race surfaced
        // as a different error.
        EXPECT_TRUE(why.ends_with("is not inside the recordings storage") ||
                    why.ends_with("kept changing while it was opened; try again"))
            << why;
        ++refused;
        continue;
      }
      ++cut;
      for (const auto& id : json::parse(reply->body)) {
        const auto half = read_wav(fs::path(row(id.get<std::string>()).storage_dir.value_or("")) / "mixed_audio.wav");
        // Counts halves, not splits, so one bad split can add two.
        if (std::find(half.begin(), half.end(), std::int16_t{-2000}) != half.end()) ++other_file_cut;
      }
    }
  }
  EXPECT_EQ(other_file_cut, 0) << cut << " splits, " << refused << " refusals";
  // How many attempts cut and how many refuse depends on timing, so neither count is fixed; this
  // only guards against a loop that did nothing.
  EXPECT_GT(cut + refused, 0);
}

}  // namespace
}  // namespace ql::commands::test
