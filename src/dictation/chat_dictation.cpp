// Ends a chat dictation and finds its text, from the stream first and from the captured clip
// second. dictate_for_chat disarms the microphone, settles the stream, and goes on to the clip
// only when the stream gave no text. Both clip paths meet in transcribe_speech_samples: Parakeet
// and Whisper reach it straight from memory, other engines after the clip was written to a folder
// and loaded back. Throughout, an empty optional is a success with nothing said, while an error
// means a step failed.
#define QL_LOG_TARGET "quillory_recorder_lib::dictation::dictation_capture"
#include "dictation/chat_dictation.hpp"

#include <fmt/format.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "audio/resample.hpp"
#include "audio/warm_mic.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "dictation/clip_dispatch.hpp"
#include "dictation/dictation_stream.hpp"
#include "dictation/dictation_transcription.hpp"
#include "dictation/engine_choice.hpp"
#include "dictation/snippet_files.hpp"
#include "dictation/stream_settlement.hpp"
#include "dictation/stt_backend.hpp"
#include "recordings/recording_folders.hpp"
#include "transcription/audio_loading.hpp"
#include "transcription/dictation_filter.hpp"

namespace ql::dictation {

namespace {

// Samples given to transcribe_speech_samples must already be at this rate: it takes no rate of its
// own and reads them as such.
constexpr std::uint32_t kSpeechRate = 16000;

using ChatReply = Result<std::optional<std::string>>;

// Runs after the filter, so a transcript that the filter leaves blank counts as nothing said.
ChatReply reply_text(std::string text) {
  if (text::is_blank(text)) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(text));
}

// A new folder that nobody else can have made or entered: mkdtemp creates
// it exclusively, with a random tail and mode 0700.
Result<std::filesystem::path> make_private_folder(const std::filesystem::path& parent, const std::string& name) {
  // mkdtemp replaces the six X's in place, so they must stay last and the buffer must be writable
  // and end in NUL. The folder's real name is read back from that buffer.
  std::string pattern = (parent / (name + "_XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return fail(std::error_code(errno, std::generic_category()).message());
  return std::filesystem::path(buffer.data());
}

// Nothing for an empty or silent clip; otherwise the clip (at kSpeechRate)
// raised if quiet, transcribed by `engine` and filtered. `timing_tag` names
// the path in the timing line.
Task<ChatReply> transcribe_speech_samples(DictationServices services, std::vector<float> samples,
                                          std::optional<std::filesystem::path> file, DictationSttBackend engine,
                                          std::string requested, std::string_view timing_tag) {
  if (samples.empty()) co_return std::optional<std::string>{};
  if (!transcription::clip_has_speech(samples, kSpeechRate)) {
    QL_INFO("[dictation]", "clip has no speech ({} samples); skipping STT (silent tap)", samples.size());
    co_return std::optional<std::string>{};
  }
  // Comes after the speech check, which therefore judges the clip at its captured level. A file
  // passed beside the samples isn't raised.
  transcription::auto_gain_quiet_clip(samples);
  Clock& clock = services.clock();
  const Instant started = clock.now();
  // `file` is moved from here on; `samples` isn't, because the filter below still reads it.
  auto result = co_await transcribe_dictation_clip(services, samples, std::move(file), engine);
  if (!result) co_return std::unexpected(std::move(result).error());
  // The time covers the engine call alone, without gain or filter.
  QL_INFO("[dictation]", "[Timing] {} requested={} actual={} samples={} took={}ms", timing_tag, requested,
          result->label, samples.size(), millis_since(clock, started));
  co_return reply_text(transcription::filter_dictation_transcript(result->text, samples, kSpeechRate));
}

// `clip` and `requested` are references held across a suspension: the caller must keep both alive
// until this task ends.
Task<ChatReply> transcribe_in_memory(DictationServices services, const audio::WarmMicClip& clip,
                                     const std::string& requested) {
  // Only the exact name "parakeet" picks Parakeet and any other runs as Whisper, so a further
  // in-memory engine needs a case here as well as in dictate_for_chat.
  const DictationSttBackend engine{requested == "parakeet" ? DictationSttEngine::Parakeet : DictationSttEngine::Whisper,
                                   std::nullopt};
  co_return co_await transcribe_speech_samples(services,
                                               audio::resample_audio(clip.samples, clip.sample_rate, kSpeechRate),
                                               std::nullopt, engine, requested, "STT(in-mem)");
}

// Steps 3 to 9 of the file path, in `folder`; the caller removes it.
Task<ChatReply> transcribe_from_folder(DictationServices services, const audio::WarmMicClip& clip,
                                       const std::filesystem::path& folder) {
  Result<void> written =
      clip.sample_rate == kClipFileRate
          ? write_dictation_clip_wavs(folder, clip.samples)
          : write_dictation_clip_wavs(folder, audio::resample_audio(clip.samples, clip.sample_rate, kClipFileRate));
  if (!written) co_return fail(fmt::format("wav write failed: {}", written.error().message));
  // Resolved afresh, apart from dictate_for_chat's own call; should the two differ, this one
  // decides the engine.
  const std::string requested = resolve_local_dictation_backend(services);
  auto file = recordings::find_recording_audio_file(folder);
  if (!file) co_return fail("no audio file found for dictation clip");
  auto loaded =
      co_await transcription::load_audio_samples_blocking(services.runtime, clip_audio_converter(services), *file);
  if (!loaded) co_return std::unexpected(std::move(loaded).error());
  // The path goes along with the samples, so the folder has to exist until this await ends.
  co_return co_await transcribe_speech_samples(services, std::move(*loaded), *file,
                                               parse_dictation_stt_backend(requested), requested, "STT");
}

}  // namespace

Task<Result<std::optional<std::string>>> dictate_for_chat(DictationServices services) {
  auto mic = services.warm_mic;
  if (!mic) co_return fail("The instant microphone is not available");
  // Read before the disarm suspends, so that the number belongs to the stream of this dictation
  // when it is settled below.
  const std::uint64_t generation = mic->stream_generation();
  std::optional<audio::WarmMicClip> clip = co_await mic->disarm_warm_mic();
  if (!clip) {
    QL_INFO("[ChatDictation]", "disarm: nothing captured");
    // With no clip there is nothing to settle or fall back on, so the stream is dropped and its
    // start failure isn't left behind.
    cancel_dictation_stream(services);
    clear_stream_start_failure(*services.streams);
    co_return std::optional<std::string>{};
  }
  if (auto outcome = co_await settle_dictation_stream(services, generation)) {
    if (!text::is_blank(outcome->transcript)) co_return std::optional<std::string>(outcome->transcript);
  }
  const std::string requested = resolve_local_dictation_backend(services);
  const DictationSttEngine engine = parse_dictation_stt_backend(requested).engine;
  if (engine == DictationSttEngine::Parakeet || engine == DictationSttEngine::Whisper)
    co_return co_await transcribe_in_memory(services, *clip, requested);

  const std::string name =
      sequenced_local_name(kChatDictationFolderPrefix, services.clock().system_now(), next_snippet_sequence());
  auto folder = make_private_folder(std::filesystem::temp_directory_path(), name);
  if (!folder) co_return fail(fmt::format("create dir failed: {}", folder.error().message));
  // Held rather than returned at once, so that a failed write, load or transcription still reaches
  // the removal below.
  ChatReply reply = co_await transcribe_from_folder(services, *clip, *folder);
  // remove_all deletes a link found inside, never what it points to.
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, and the reply stands
  // regardless.
  std::filesystem::remove_all(*folder, ignored);
  co_return reply;
}

}  // namespace ql::dictation
