/*
 * Runs one scripted decode through a single-thread inference pool, awaits it on a manual runtime,
 * and then fixes the parameters used for live chunks. The scripted engine records its calls, which
 * shows where the decode ran and how many samples it got.
 */
#include <gtest/gtest.h>

#include "transcription/speech_engine.hpp"

namespace ql::transcription {
namespace {

TEST(SpeechEngine, InferenceRunsOnThePoolAndIsAwaited) {
  auto rt = Runtime::manual();
  SpeechInferencePool pool(1);
  ScriptedSpeechEngine engine;
  auto model = engine.load("ggml-base.bin");
  ASSERT_TRUE(model);
  auto decoder = (*model)->create_decoder();
  ASSERT_TRUE(decoder);
  // Shared ownership lets the job be copied and keeps the decoder alive for as long as the job
  // holds it.
  std::shared_ptr<SpeechDecoder> shared = std::move(*decoder);
  std::vector<float> chunk(64000, 0.1f);
  auto params = live_chunk_decode_params(std::nullopt);
  auto work = [shared, chunk, params] { return shared->transcribe(chunk, params); };
  auto out = rt->block_on(pool.run(std::move(work)));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->segments, std::vector<std::string>{"hello"});
  EXPECT_EQ(out->detected_language, "en");
  ASSERT_EQ(engine.calls().size(), 1u);
  EXPECT_TRUE(engine.calls()[0].on_inference_thread);
  EXPECT_EQ(engine.calls()[0].samples, 64000u);
  // The test's own thread is not an inference thread, so the flag recorded above proves that the
  // decode ran elsewhere.
  EXPECT_FALSE(SpeechInferencePool::on_inference_thread());
}

TEST(SpeechEngine, LiveChunkParameters) {
  auto p = live_chunk_decode_params(std::string("de"));
  EXPECT_EQ(p.best_of, 1);
  EXPECT_GE(p.threads, 1);
  EXPECT_LE(p.threads, 2);
  EXPECT_EQ(p.language, "de");
  EXPECT_FALSE(p.translate);
  EXPECT_TRUE(p.no_timestamps);
  EXPECT_TRUE(p.single_segment);
  EXPECT_EQ(p.audio_context, kLiveChunkAudioContext);
  EXPECT_FALSE(p.token_timestamps);
  EXPECT_FALSE(p.detect_language_only);
  EXPECT_TRUE(p.suppress_blank);
  EXPECT_TRUE(p.suppress_non_speech);
  EXPECT_EQ(p.temperature, 0.0f);
  EXPECT_EQ(p.temperature_increment, 0.2f);
}

}  // namespace
}  // namespace ql::transcription
