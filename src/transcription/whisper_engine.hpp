#pragma once
// The local speech engine: whisper.cpp on the CPU (src/whisper_cpp builds
// it). WhisperSpeechEngine loads model files as SpeechModels; each decoder
// is one whisper.cpp inference state on the shared model, so one loaded
// model serves several transcriptions at once. whisper_transcribe_samples is
// the single inference call the model cache and prepare_whisper_engine use.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/error.hpp"
#include "transcription/speech_engine.hpp"

namespace ql::transcription {

// whisper.cpp on the CPU. load() checks the file's structure first
// (whisper_model_file.hpp) and fails with that check's text or, when
// whisper.cpp itself refuses the file, "whisper.cpp could not load the
// model". Loading is blocking: run it on a blocking or inference thread.
// Safe for concurrent use by multiple threads; so are its models.
class WhisperSpeechEngine final : public SpeechEngine {
 public:
  WhisperSpeechEngine();
  Result<std::shared_ptr<SpeechModel>> load(const std::filesystem::path& model_file) override;
};

// Threads for one transcription: the processors the system reports, at
// most 4; 2 when it reports none.
int whisper_thread_count(unsigned reported_processors);
// The processors this process may use (its affinity and CPU quota,
// core/processors.hpp).
unsigned available_processors();

// The decoding parameters of a whole-buffer transcription: greedy with one
// candidate, whisper_thread_count threads, timestamps decoded (a small
// model told to leave them out stops early in a window), one segment per
// window, blanks and non-speech tokens suppressed, temperature 0 rising by 0.2 on a failed window. `language`
// none: detected as part of the transcription.
SpeechDecodeParams whisper_transcribe_params(std::optional<std::string> language);

// The single inference call: empty samples give "" at once (no state is
// made); otherwise a new decoder on `model` runs over all samples and the
// segment texts are joined, each followed by a blank, and trimmed at both
// ends. Errors: "Failed to create Whisper state: {}", "Whisper inference
// failed: {}", "Failed to get segment text: {}" (a segment that is not valid
// UTF-8), and kSpeechDecodeCancelled exactly when `hooks` cancelled it.
// Blocking; the samples are 16 kHz mono and are not copied.
Result<std::string> whisper_transcribe_samples(SpeechModel& model, std::span<const float> samples,
                                               std::optional<std::string> language,
                                               const SpeechRunHooks& hooks = {});

// A whole recording's parameters (the final pass after a stop, a
// re-transcription): whisper_transcribe_params with free segments and the
// text before each 30 s window as its prompt (as much as whisper.cpp
// takes: half the model's text context, 224 tokens), as whisper.cpp's own
// program hears a file. The recording is heard one encoder pass per
// window: each window starts where the last whole segment of the one
// before ended, and the recording's closing silence is not heard. Handing
// whisper.cpp 30 s parts instead made it encode each part's last seconds
// again, padded to a window (twice the encoder passes). Without the text
// before it a window hears short words worse ("the" as "a"): the base
// model missed 39 words of a continuous meeting where whisper.cpp's
// program misses 27-28. The text is carried across a pause between turns
// too: the window before may have timed its last words short of where they
// were said, and heard alone after a pause, or heard twice wherever it held
// one, the tiny model skipped a turn's first sentence or garbled one, some
// 84 word errors on a meeting of four voices pausing between turns where
// whisper.cpp's program made 64 to 79 (carried, 66 to 79). Carried text can
// lead the model into saying one sentence again window after window: a
// window that repeats what was heard before it (rehear_repeating_windows;
// all of the text once made the tiny model repeat one sentence five times)
// or says something after the recording's end is heard once more without
// the text, and that hearing is kept when the one with it repeated, ran
// past the end, was timed further with fewer words, or told another story
// (a run of 6 words one holds and the other lacks) with no fewer words. At
// most one more pass a window. What a window says after the recording's
// end is dropped. A window the decoder finds unlikely or repetitive (mean
// log probability under -1, entropy under 2.4) is still decoded again at a
// higher temperature, and one it finds silent adds nothing.
inline constexpr int kRecordingTextContext = 16384;
SpeechDecodeParams whisper_recording_params(std::optional<std::string> language);

// A whole recording on a decoder the caller keeps, with those parameters;
// `hooks` report whisper.cpp's progress through the recording (percent of
// its samples) and can end it between two steps of a window. With no
// `language`, the one detected (once, on the first window) comes back too.
// The decoder is used by one call at a time. Errors as
// whisper_transcribe_samples'.
struct JoinedTranscript {
  std::string text;
  std::optional<std::string> detected_language;
};
Result<JoinedTranscript> whisper_transcribe_samples_with(SpeechDecoder& decoder, std::span<const float> samples,
                                                         std::optional<std::string> language,
                                                         const SpeechRunHooks& hooks = {});

// A dictation clip's parameters: the single-segment setting off, so the
// engine splits the samples into segments freely. An English-only model
// with no language given is told English: whisper.cpp would otherwise
// encode the clip once more to detect a language, whose answer such a
// model never uses (its prompt names no language), so the text is the same
// for one pass fewer.
SpeechDecodeParams whisper_clip_params(const SpeechModel& model, std::optional<std::string> language);

// The clip's transcription with those parameters.
Result<std::string> whisper_transcribe_clip_samples(SpeechModel& model, std::span<const float> samples,
                                                    std::optional<std::string> language);

// "avx2" or "sse4.2": the CPU kernels whisper.cpp runs on in this process.
std::string whisper_cpu_variant();

}  // namespace ql::transcription
