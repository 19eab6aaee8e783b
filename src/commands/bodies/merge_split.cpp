// Cuts one audio recording in two or joins several into one. The results are new recordings, and
// the sources are archived, not deleted. Both commands check their arguments, load and claim the
// sources, make new folders, and then write the audio, the transcripts and the rows, in that
// order. One EditInvocation carries the claims, files, folders and rows of a run; when a run
// fails, the command passes it to undo_edit, which removes what its lists name. New folders and
// rows must therefore be listed as soon as they exist, and the lists are emptied once the result
// stands.
#define QL_LOG_TARGET "quillory_recorder_lib::commands::recordings"
#include "commands/bodies/merge_split.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "audio_encoder/encoder.hpp"
#include "commands/bodies/library_lifecycle.hpp"
#include "core/logger.hpp"
#include "core/temp_file.hpp"
#include "core/text.hpp"
#include "db/database.hpp"
#include "db/recording_lineage.hpp"
#include "db/recording_queries.hpp"
#include "platform/media_codec.hpp"
#include "recordings/media_playback.hpp"
#include "recordings/media_purge.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_activity.hpp"
#include "recordings/recording_dir_lookup.hpp"
#include "recordings/recording_folders.hpp"
#include "recordings/storage_preferences.hpp"
#include "recordings/wav_tools.hpp"
#include "transcription/plain_transcript_files.hpp"
#include "transcription/transcript_edits.hpp"
#include "transcription/transcript_files.hpp"

namespace ql::commands::bodies {

namespace fs = std::filesystem;
using transcription::TranscriptData;

namespace {

// The audio cutter and joiner write to this name in a new folder, and edit_new_row builds the
// row's audio path from it, so the two have to agree.
constexpr const char* kEditAudioFile = "mixed_audio.wav";
constexpr std::string_view kEditTempPrefix = "ql-audio-edit-";

// One recording loaded for editing.
struct EditSource {
  db::Recording recording;
  fs::path folder;
  // The path does not own its file. The file belongs to an entry of the invocation's media or
  // temp_files, so it must not be used after the invocation ends.
  fs::path wav_path;  // possibly a temporary file
};

// What one invocation holds until it ends: the sources' media files as
// they were judged and opened (read through them, closed at the end), its
// decoded temporary WAVs (removed at the end, success or not), its claims
// on the sources, and the folders and rows it made (removed when it fails).
struct EditInvocation {
  // Dereferences the managed database, so an invocation can be made only in a command whose "db"
  // state is present.
  explicit EditInvocation(Call& c) : call(c), database(*c.state<db::Database>("db")) {}
  Call& call;
  db::Database& database;
  std::vector<recordings::OpenRecordingMedia> media;
  std::vector<TempFile> temp_files;
  // One claim per loaded source, or none when the program manages no RecordingActivity. They last
  // as long as the invocation, so the sources stay claimed while a failed edit is undone.
  std::vector<recordings::RecordingActivity::Claim> claims;
  std::vector<fs::path> new_folders;
  // Filled by the split alone, which stores two rows and can fail between them. The merge stores
  // its single row as its last step that can fail.
  std::vector<std::string> new_rows;
};

std::string edit_trimmed(std::string_view text) { return std::string(text::trim_white_space(text)); }

// prefix + "_" + the UTC time as "%Y%m%d_%H%M%S" and nine digits of
// nanoseconds.
std::string timestamped_recording_id(std::string_view prefix, const Clock& clock) {
  using namespace std::chrono;
  const auto now = time_point_cast<nanoseconds>(clock.system_now());
  // Rounding down to whole days gives midnight UTC, and the rest is the time of day. At 14:07:09
  // and 45 nanoseconds the id ends in 140709000000045.
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss<nanoseconds> time{now - day};
  return fmt::format("{}_{:04}{:02}{:02}_{:02}{:02}{:02}{:09}", prefix, static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), time.subseconds().count());
}

// The converter the program manages, or one over FFmpeg.
std::shared_ptr<const audio_encoder::AudioConverter> edit_converter(Call& call) {
  // A managed converter wins, so the program can supply its own; the fallback is built anew for
  // the call that needs it.
  if (auto managed = call.app().state.try_get<audio_encoder::AudioConverter>()) return managed;
  return std::make_shared<audio_encoder::AudioConverter>(platform::make_ffmpeg_media_codecs());
}

// Runs slow file work through run_blocking and turns an exception into a failed result with the
// given text in front. This matters for the clean-up: the commands call undo_edit on a failed
// result, and an exception that got past them would skip it. F must return a Result, because the
// failure is converted to its return type.
template <class F>
Task<std::invoke_result_t<F>> edit_blocking(Call& call, F work, std::string_view interrupted) {
  try {
    co_return co_await run_blocking(call.app().runtime, std::move(work));
  } catch (const std::exception& e) {
    co_return fail(fmt::format("{}: {}", interrupted, e.what()));
  }
}

// Refuses a recording being recorded or busy, then claims it for this
// invocation; the check of other work and the claim are one step.
Task<Result<void>> claim_for_edit(EditInvocation& edit, const std::string& id, std::string_view action) {
  if (auto free = co_await refuse_recording_in_use(edit.call, id, action); !free) co_return free;
  auto activity = edit.call.app().state.try_get<recordings::RecordingActivity>();
  // Without a managed RecordingActivity there is nothing to claim from, and the edit goes on with
  // the check above alone.
  if (!activity) co_return Result<void>{};
  auto claimed = activity->try_begin(id, recordings::RecordingWork::merge_or_split);
  // try_begin answers with one of two things: the work that already holds the recording, or a
  // claim for this edit.
  if (auto* busy = std::get_if<recordings::RecordingWork>(&claimed)) {
    co_return fail(fmt::format("Recording {} is busy with {}; try {} it again when that has finished.", id,
                               recordings::recording_work_text(*busy), action));
  }
  edit.claims.push_back(std::move(std::get<recordings::RecordingActivity::Claim>(claimed)));
  co_return Result<void>{};
}

// Takes a source from its id to a WAV that can be read: row, checks, claim, folder, audio. The
// action is wording for the messages ("splitting" or "merging") and changes nothing else. What has
// to outlive this function goes into the invocation, and the source returned refers to it.
Task<Result<EditSource>> load_recording_for_edit(EditInvocation& edit, const std::string& id,
                                                 std::string_view action) {
  auto row = co_await db::get_recording(edit.database, id);
  if (!row) co_return fail(fmt::format("Failed to load recording {}: {}", id, row.error().message));
  // Two failures are kept apart: the query itself failing, above, and a query that worked but
  // found no row.
  if (!*row) co_return fail(fmt::format("Recording {} not found", id));
  // The row is moved into the source, and r below refers to it there, so the source must stay in
  // place while r is used.
  EditSource source{std::move(**row), {}, {}};
  const auto& r = source.recording;
  if (r.is_archived)
    co_return fail(fmt::format("Recording {} is archived — unarchive it before merging or splitting.", id));
  if (r.capture_mode != "audio") {
    co_return fail(fmt::format("Recording {} is a {} recording; merge/split only handles audio recordings today.", id,
                               r.capture_mode));
  }
  // Claimed before the folder is looked up or a file is opened, so other work that asks for a
  // claim is kept off from here on.
  if (auto claimed = co_await claim_for_edit(edit, id, action); !claimed) co_return std::unexpected(claimed.error());
  auto folder = recordings::resolve_recording_dir({r.id, r.storage_dir, r.audio_path});
  if (!folder) co_return std::unexpected(folder.error());
  source.folder = std::move(*folder);
  // Only audio that lies in the recordings storage is copied into the new
  // recordings, as the player plays only that: a link in the folder to a
  // file elsewhere is refused. The file is judged as it is opened, and the
  // edit reads that open file, so a name replaced after the check (a link
  // renamed over it) changes nothing.
  const auto roots = recordings::recording_media_roots(edit.call.app().settings);

  if (auto wav = recordings::find_recording_wav_file(source.folder)) {
    edit.media.push_back(QL_CO_TRY(recordings::open_recording_media_file(roots, *wav)));
    // The path is asked of the opened file and not taken from the lookup, so that the edit reads
    // the file that was judged.
    source.wav_path = edit.media.back()->path();
    co_return source;
  }
  // No WAV was found, so other audio in the folder is decoded into a temporary WAV. From there on
  // the edit treats both kinds alike.
  auto audio = recordings::find_recording_audio_file(source.folder);
  if (!audio)
    co_return fail(fmt::format("Recording {} has no WAV audio on disk — merge/split require mixed_audio.wav.", id));
  edit.media.push_back(QL_CO_TRY(recordings::open_recording_media_file(roots, *audio)));
  // The work gets its own copies of the converter handle and the opened file, and so does not
  // refer to the invocation's list from another thread.
  auto decode = [converter = edit_converter(edit.call), audio = edit.media.back()] {
    return recordings::decode_to_temp_wav(*converter, audio->path(), kEditTempPrefix);
  };
  auto decoded = co_await edit_blocking(edit.call, std::move(decode), "Audio decoding was interrupted");
  if (!decoded) co_return std::unexpected(decoded.error());
  // The path is read before the next line moves the temporary file into the invocation, which
  // keeps it until the edit ends.
  source.wav_path = decoded->path();
  edit.temp_files.push_back(std::move(*decoded));
  co_return source;
}

// A new recording's folder, made by this call (and so removed when the
// call fails).
Result<fs::path> create_edit_folder(EditInvocation& edit, const std::string& id) {
  auto made = QL_TRY(recordings::create_new_recording_directory(edit.call.app().settings, id));
  // A folder that was already there is refused before it is listed. Otherwise a failing edit would
  // remove a folder that it had not made.
  if (!made.created)
    return fail(fmt::format("Failed to create recording directory: {} already exists", recordings::path_text(made.path)));
  edit.new_folders.push_back(made.path);
  return made.path;
}

// A failed merge or split leaves nothing behind: the rows it stored go,
// then its folders with their partial audio and transcripts. What cannot
// be removed is logged (and swept at the next start).
Task<void> undo_edit(EditInvocation& edit, std::string_view tag) {
  // Rows go before folders, so that no stored row is left pointing at a folder that has been
  // removed.
  for (const auto& id : edit.new_rows) {
    if (auto deleted = co_await db::delete_recording(edit.database, id); !deleted)
      QL_WARN(tag, "could not remove the row {} of a failed edit: {}", id, deleted.error().message);
  }
  auto remove = [&settings = edit.call.app().settings, folders = edit.new_folders, tag] {
    // Removal is confined to the roots that the settings allow for deletion, whatever path the
    // list holds.
    const auto roots = recordings::deletable_storage_roots(settings);
    for (const auto& folder : folders) {
      if (auto removed = recordings::remove_tree_under_roots(folder, roots); !removed)
        QL_WARN(tag, "could not remove {} of a failed edit: {}", recordings::quoted_path(folder),
                removed.error().message);
    }
  };
  // Caught and logged, so that trouble in the clean-up does not replace the error that made the
  // edit fail.
  try {
    co_await run_blocking(edit.call.app().runtime, std::move(remove));
  } catch (const std::exception& e) {
    QL_WARN(tag, "could not remove the folders of a failed edit: {}", e.what());
  }
  edit.new_rows.clear();
  edit.new_folders.clear();
}

// A source's transcript as the edit carries it: its "transcript.json", or
// else the lines its live transcription stored (the row's text, else the
// folder's plain transcript), spread over the source's audio.
struct EditTranscript {
  TranscriptData data;
  bool live = false;  // made from live lines
};
std::optional<EditTranscript> edit_source_transcript(const fs::path& folder, const std::optional<std::string>& row_text,
                                                     std::uint64_t duration_ms, std::string id,
                                                     std::chrono::system_clock::time_point now) {
  // The transcript file wins over the stored lines. It is returned as it is, even with no
  // segments; the emptiness check below concerns live lines.
  if (auto loaded = transcription::load_transcript_json(folder)) return EditTranscript{std::move(*loaded), false};
  std::string lines = row_text.value_or("");
  // Blank counts as missing: a row text of white space alone still falls back to the folder's
  // transcript.
  if (text::is_blank(lines)) {
    auto file = transcription::read_recording_transcript_file(folder);
    if (!file) return std::nullopt;
    lines = std::move(*file);
  }
  // Milliseconds become fractional seconds, so 90500 gives 90.5 and the part below a second is
  // kept.
  auto data = transcription::transcript_from_live_lines(lines, static_cast<double>(duration_ms) / 1000.0,
                                                        std::move(id), now);
  // Lines that yield no segments count as no transcript, so the edit does not write empty
  // transcript files for them.
  if (data.segments.empty()) return std::nullopt;
  return EditTranscript{std::move(data), true};
}

// The row text of an edited transcript: the lines as the live
// transcription stored them ("[label] text", joined by line feeds) for live
// lines, else the plain-text rendering of the transcript file.
std::string edit_row_text(const EditTranscript& transcript) {
  if (!transcript.live) return transcription::transcript_to_plain_text(transcript.data);
  std::string out;
  for (const auto& segment : transcript.data.segments) {
    if (!out.empty()) out += '\n';
    out += transcription::segment_display_line(segment);
  }
  return out;
}

// `at` moved later by `ms` milliseconds; none stays none, and an event time
// that would overflow stays none.
std::optional<db::UtcTime> edit_later(const std::optional<db::UtcTime>& at, std::uint64_t ms) {
  // The offset is the split point, which split_recording has limited to the range of a signed
  // 64-bit number, so the conversion keeps its value; the same holds for the cast in the overload
  // below.
  if (!at) return std::nullopt;
  return *at + std::chrono::milliseconds(ms);
}
std::optional<std::int64_t> edit_later(const std::optional<std::int64_t>& at, std::uint64_t ms) {
  std::int64_t out = 0;
  if (!at || __builtin_add_overflow(*at, static_cast<std::int64_t>(ms), &out)) return std::nullopt;
  return out;
}

// The fields every new recording made here shares.
db::Recording edit_new_row(Call& call, std::string id, const fs::path& folder, std::string origin) {
  const Clock& clock = call.app().runtime.clock();
  db::Recording r;
  r.id = std::move(id);
  r.created_at = clock.system_now();
  r.visited_at = clock.system_now();
  r.kind = "recording";
  r.recording_origin = std::move(origin);
  r.capture_mode = "audio";
  r.audio_path = recordings::path_text(folder / kEditAudioFile);
  r.storage_dir = recordings::path_text(folder);
  return r;
}

// Makes an empty text null, so a row without words holds no transcript instead of an empty one.
std::optional<std::string> edit_nonempty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// An error returned before both rows are stored leaves the lists filled, for the command to undo.
// Trouble with the transcript or with archiving the source is logged and does not fail the split.
Task<Result<std::vector<std::string>>> run_split(EditInvocation& edit, const std::string& id, std::uint64_t split_ms) {
  Call& call = edit.call;
  auto source = co_await load_recording_for_edit(edit, id, "splitting");
  if (!source) co_return std::unexpected(source.error());
  // The length is measured on the WAV that will be cut, not taken from the row, so the range check
  // below fits the actual audio.
  auto source_ms = co_await edit_blocking(call, [wav = source->wav_path] { return recordings::wav_duration_ms(wav); },
                                          "Reading the duration was interrupted");
  if (!source_ms) co_return fail(fmt::format("Could not read source duration: {}", source_ms.error().message));
  // Equality is refused too: cutting 60000 ms at 60000 would leave nothing for the second half,
  // while 59999 leaves it 1 ms.
  if (split_ms >= *source_ms) {
    co_return fail(
        fmt::format("Split point {}ms is beyond the recording's duration of {}ms.", split_ms, *source_ms));
  }

  const Clock& clock = call.app().runtime.clock();
  // The prefixes differ, so the two ids differ even when both clock readings are the same.
  const std::string first_id = timestamped_recording_id("split_before", clock);
  const std::string second_id = timestamped_recording_id("split_after", clock);
  auto first_dir = create_edit_folder(edit, first_id);
  if (!first_dir) co_return std::unexpected(first_dir.error());
  auto second_dir = create_edit_folder(edit, second_id);
  if (!second_dir) co_return std::unexpected(second_dir.error());

  // Paths are captured by value because the work runs apart from this coroutine.
  auto cut = [wav = source->wav_path, split_ms, first = *first_dir / kEditAudioFile,
              second = *second_dir / kEditAudioFile] { return recordings::split_at_ms(wav, split_ms, first, second); };
  auto counts = co_await edit_blocking(call, std::move(cut), "The audio split was interrupted");
  if (!counts) co_return fail(fmt::format("Audio split failed: {}", counts.error().message));

  // The halves' transcripts, cut where the audio was; their plain text goes
  // into the rows too, so the halves stay searchable.
  using PlainTexts = std::optional<std::pair<std::string, std::string>>;
  auto cut_transcript = [folder = source->folder, row_text = source->recording.transcript, source_ms = *source_ms,
                         split_ms, id, first_id, second_id, first_dir = *first_dir, second_dir = *second_dir,
                         now = clock.system_now()]() -> Result<PlainTexts> {
    auto loaded = edit_source_transcript(folder, row_text, source_ms, id, now);
    // No transcript is a normal outcome: the halves are then stored with audio alone.
    if (!loaded) return PlainTexts();
    // The cut is the same point as in the audio, in seconds: 90500 ms becomes 90.5.
    auto [before, after] = transcription::split_transcript(loaded->data, static_cast<double>(split_ms) / 1000.0,
                                                           first_id, second_id, now);
    if (auto saved = transcription::save_transcript_files(first_dir, before); !saved)
      QL_WARN("[split_recording]", "failed to save before-transcript: {}", saved.error().message);
    if (auto saved = transcription::save_transcript_files(second_dir, after); !saved)
      QL_WARN("[split_recording]", "failed to save after-transcript: {}", saved.error().message);
    // The halves are moved from here, so the files have to be saved above. The live mark is passed
    // along, so both halves are rendered in the style of the source.
    return PlainTexts(std::pair{edit_row_text({std::move(before), loaded->live}),
                                edit_row_text({std::move(after), loaded->live})});
  };
  auto plain = co_await edit_blocking(call, std::move(cut_transcript), "The transcript split was interrupted");
  // A lost transcript does not fail the split, because the audio of both halves is already
  // written; plain is tested again before its texts are used.
  if (!plain) QL_WARN("[split_recording]", "failed to split the transcript of {}: {}", id, plain.error().message);

  const db::Recording& s = source->recording;
  const std::string title = edit_trimmed(s.title);
  // Copies what both halves share from the source. Duration and times differ per half and are set
  // below; the source's notes are not copied. The trimmed title "Standup" becomes "Standup (part
  // 1)" and "Standup (part 2)".
  auto half = [&](std::string half_id, const fs::path& folder, int part) {
    db::Recording r = edit_new_row(call, std::move(half_id), folder, "split");
    r.title = fmt::format("{} (part {})", title, part);
    r.folder_id = s.folder_id;
    r.event_id = s.event_id;
    r.event_title = s.event_title;
    r.event_attendees = s.event_attendees;
    r.meeting_url = s.meeting_url;
    r.split_from_id = s.id;
    r.transcription_provider = s.transcription_provider;
    r.transcription_model = s.transcription_model;
    r.diarization_mode = s.diarization_mode;
    r.diarization_model = s.diarization_model;
    r.cloud_capture_mode = s.cloud_capture_mode;
    return r;
  };
  db::Recording first = half(first_id, *first_dir, 1);
  // Whole seconds, rounded down in each half. Cutting 200000 ms at 90500 gives 90 and 109, so the
  // sum can be a second short of the source.
  first.duration = static_cast<std::int64_t>(split_ms / 1000);
  first.record_start = s.record_start;
  // The first half ends where the second begins, at the recorded start plus the split point.
  // Without a recorded start, both of these stay empty.
  first.record_end = edit_later(s.record_start, split_ms);
  first.event_start_time = s.event_start_time;
  first.event_end_time = edit_later(s.event_start_time, split_ms);
  db::Recording second = half(second_id, *second_dir, 2);
  second.duration = static_cast<std::int64_t>((*source_ms - split_ms) / 1000);
  second.record_start = edit_later(s.record_start, split_ms);
  second.record_end = s.record_end;
  second.event_start_time = edit_later(s.event_start_time, split_ms);
  // The outer ends keep the source's own times and are not recomputed from the audio length.
  second.event_end_time = s.event_end_time;
  if (plain && *plain) {
    first.transcript = edit_nonempty(std::move((*plain)->first));
    second.transcript = edit_nonempty(std::move((*plain)->second));
  }

  if (auto stored = co_await db::insert_derived_recording(edit.database, std::move(first)); !stored)
    co_return fail(fmt::format("Could not save before-half: {}", stored.error().message));
  // Listed only after it was stored, so that undo removes the first half's row if storing the
  // second one fails.
  edit.new_rows.push_back(first_id);
  if (auto stored = co_await db::insert_derived_recording(edit.database, std::move(second)); !stored)
    co_return fail(fmt::format("Could not save after-half: {}", stored.error().message));
  edit.new_rows.clear();
  edit.new_folders.clear();  // both halves stand: nothing to undo
  // Comes last, so the source stays in the library until both halves are stored. If archiving
  // fails, the split still succeeds and the source remains beside its halves.
  if (auto archived = co_await db::archive_recording(edit.database, id); !archived) {
    QL_WARN("[split_recording]", "created halves {} + {} but failed to archive source {}: {}", first_id, second_id, id,
            archived.error().message);
  }
  QL_INFO("[split_recording]", "split {} at {}ms into {} + {}", id, split_ms, first_id, second_id);
  co_return std::vector<std::string>{first_id, second_id};
}

// Loads and claims the sources one after another, and the first that is refused ends the merge.
// They are joined in order of recording, whatever order the caller gave.
Task<Result<std::string>> run_merge(EditInvocation& edit, const std::vector<std::string>& ids) {
  Call& call = edit.call;
  std::vector<EditSource> sources;
  for (const auto& id : ids) {
    auto source = co_await load_recording_for_edit(edit, id, "merging");
    if (!source) co_return std::unexpected(source.error());
    sources.push_back(std::move(*source));
  }
  // Merge order: as recorded, earliest first; ties keep the given order.
  auto start = [](const EditSource& s) { return s.recording.record_start.value_or(s.recording.created_at); };
  // A source without a recorded start is placed by its creation time. From here on the front is
  // the earliest source and the back the latest to start, which the audio order, the offsets and
  // the new row depend on.
  std::stable_sort(sources.begin(), sources.end(),
                   [&](const EditSource& a, const EditSource& b) { return start(a) < start(b); });

  const Clock& clock = call.app().runtime.clock();
  const std::string merged_id = timestamped_recording_id("merged", clock);
  auto folder = create_edit_folder(edit, merged_id);
  if (!folder) co_return std::unexpected(folder.error());

  std::vector<fs::path> wavs;
  // Keeps the sorted order, so the audio runs in the same sequence as the transcripts and their
  // offsets.
  for (const auto& s : sources) wavs.push_back(s.wav_path);
  auto joined = co_await edit_blocking(
      call, [wavs, output = *folder / kEditAudioFile] { return recordings::concat_wavs(wavs, output); },
      "The audio merge was interrupted");
  if (!joined) co_return fail(fmt::format("Audio merge failed: {}", joined.error().message));

  // Durations, transcripts and their offsets, then the stitched files.
  struct Stitched {
    // Serves twice: while the loop runs it is the start of the next source, and at the end it is
    // the length of the whole.
    std::uint64_t total_ms = 0;
    std::optional<std::string> text;
  };
  // What the background work needs of one source, as copies, so the work does not reach into the
  // coroutine's own list.
  struct Place {
    std::string id;
    fs::path folder;
    fs::path wav;
    std::optional<std::string> row_text;
  };
  std::vector<Place> places;
  for (const auto& s : sources) places.push_back({s.recording.id, s.folder, s.wav_path, s.recording.transcript});
  auto stitch = [places, merged_id, folder = *folder, now = clock.system_now()]() -> Result<Stitched> {
    Stitched out;
    // This list and the offsets grow together: entry i of one belongs to entry i of the other.
    // Sources without a transcript are in neither.
    std::vector<EditTranscript> kept;
    std::vector<double> offsets;
    for (const auto& place : places) {
      auto ms = recordings::wav_duration_ms(place.wav);
      if (!ms) {
        return fail(fmt::format("Could not read duration from {}: {}", recordings::path_text(place.wav),
                                ms.error().message));
      }
      if (auto transcript = edit_source_transcript(place.folder, place.row_text, *ms, place.id, now)) {
        kept.push_back(std::move(*transcript));
        // The total does not yet include this source, so it is the source's start. After sources
        // of 60000 and 30500 ms, the third begins at 90.5 seconds.
        offsets.push_back(static_cast<double>(out.total_ms) / 1000.0);
      }
      // Added for sources without a transcript too; otherwise the text after them would be placed
      // too early.
      out.total_ms += *ms;
    }
    // With no transcript to join, the total is still returned, because the new row needs it for
    // its duration.
    if (kept.empty()) return out;
    std::vector<transcription::OffsetTranscript> parts;
    std::string text;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      // The part points into the kept list, which must therefore not grow or be released until the
      // stitching is done.
      parts.push_back({&kept[i].data, offsets[i]});
      // Live lines keep their labels, as the live row showed them.
      for (const auto& segment : kept[i].data.segments) {
        if (!text.empty()) text += '\n';
        text += kept[i].live ? transcription::segment_display_line(segment) : segment.text;
      }
    }
    auto stitched = transcription::stitch_transcripts(parts, merged_id, now);
    if (auto saved = transcription::save_transcript_files(folder, stitched); !saved)
      QL_WARN("[merge_recordings]", "failed to write stitched transcript for {}: {}", merged_id, saved.error().message);
    out.text = edit_nonempty(std::move(text));
    return out;
  };
  auto stitched = co_await edit_blocking(call, std::move(stitch), "Reading the sources was interrupted");
  // Unlike in the split, a failure here ends the merge, since the duration of the new row comes
  // from this step.
  if (!stitched) co_return std::unexpected(stitched.error());

  std::vector<std::string> blocks;
  for (const auto& s : sources) {
    const std::string notes = edit_trimmed(s.recording.notes);
    // Sources with blank notes add no block. The others appear as a line such as "-- Standup --"
    // with the notes below it, and a blank line between blocks.
    if (!notes.empty()) blocks.push_back(fmt::format("-- {} --\n{}", edit_trimmed(s.recording.title), notes));
  }
  std::string merged_from = "[]";
  // The dump throws when an id is not valid UTF-8; the list then stays "[]" and the merge goes on.
  try {
    nlohmann::json order = nlohmann::json::array();
    for (const auto& s : sources) order.push_back(s.recording.id);
    merged_from = order.dump();
  } catch (const nlohmann::json::exception&) {
  }

  const db::Recording& first = sources.front().recording;
  const db::Recording& last = sources.back().recording;
  db::Recording merged = edit_new_row(call, merged_id, *folder, "merge");
  const std::string first_title = edit_trimmed(first.title);
  merged.title = first_title.empty() ? "Merged recording" : fmt::format("Merged: {}", first_title);
  // Rounded down once, on the sum: two sources of 60900 ms give 121 seconds, where rounding them
  // singly would give 120.
  merged.duration = static_cast<std::int64_t>(stitched->total_ms / 1000);
  merged.transcript = std::move(stitched->text);
  merged.folder_id = first.folder_id;
  merged.notes = fmt::format("{}", fmt::join(blocks, "\n\n"));
  merged.record_start = first.record_start;
  // Start and end come from different sources, the first and the last in merge order, so the row
  // spans the pauses between them too. The event times below are built the same way.
  merged.record_end = last.record_end;
  merged.event_id = first.event_id;
  merged.event_title = first.event_title;
  merged.event_start_time = first.event_start_time;
  merged.event_end_time = last.event_end_time;
  merged.event_attendees = first.event_attendees;
  merged.meeting_url = first.meeting_url;
  merged.merged_from_ids = merged_from;
  if (auto stored = co_await db::insert_derived_recording(edit.database, std::move(merged)); !stored)
    co_return fail(fmt::format("Could not save merged recording: {}", stored.error().message));
  // From here on the merge counts as done: what follows can log a warning but does not fail the
  // command.
  edit.new_folders.clear();  // the merged recording stands: nothing to undo

  // A source that cannot be archived is logged and the loop goes on, so one failure does not keep
  // the others in the active list.
  for (const auto& s : sources) {
    if (auto archived = co_await db::archive_recording(edit.database, s.recording.id); !archived) {
      QL_WARN("[merge_recordings]", "merged new row {} but failed to archive source {}: {}", merged_id, s.recording.id,
              archived.error().message);
    }
  }
  QL_INFO("[merge_recordings]", "merged {} recordings into {} ({}ms total)", sources.size(), merged_id,
          stitched->total_ms);
  co_return merged_id;
}

}  // namespace

Task<Result<std::vector<std::string>>> split_recording(Call& call) {
  const auto id = call.get<std::string>("recordingId");
  const auto split_ms = call.get<std::uint64_t>("splitAtMs");
  // Zero would leave the first half empty. The upper bound lets later code treat the value as a
  // signed 64-bit number.
  if (split_ms == 0 || split_ms > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    co_return fail("Split point must be greater than 0 ms.");
  EditInvocation edit(call);
  auto halves = co_await run_split(edit, id, split_ms);
  // Runs while the invocation is still alive, so its lists can be read and the source stays
  // claimed until the clean-up has ended.
  if (!halves) co_await undo_edit(edit, "[split_recording]");
  co_return halves;
}

Task<Result<std::string>> merge_recordings(Call& call) {
  const auto ids = call.get<std::vector<std::string>>("recordingIds");
  if (ids.size() < 2) co_return fail("Select at least two recordings to merge.");
  // A recording listed twice would be joined to itself.
  std::set<std::string_view> seen;
  for (const auto& id : ids) {
    // Insert reports whether the id is new. The set holds views into the list of ids, which is
    // constant and outlives it. The check comes before the invocation, so a refusal here has
    // nothing to undo.
    if (!seen.insert(id).second)
      co_return fail(fmt::format("Recording {} is selected more than once; select each recording only once.", id));
  }
  EditInvocation edit(call);
  auto merged = co_await run_merge(edit, ids);
  if (!merged) co_await undo_edit(edit, "[merge_recordings]");
  co_return merged;
}

}  // namespace ql::commands::bodies
