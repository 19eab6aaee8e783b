// The local model's own chat format and trained context: read from the
// GGUF header (or the catalogue entry), the prompt the runner gets written
// in that format with a context within the training, and a transcript too
// long for that context summarised in parts.

#include "llm/chat_format.hpp"

#include <cstring>

#include "app/settings_values.hpp"
#include "gguf_model_writer.hpp"
#include "llm/gguf_file.hpp"
#include "llm/inference.hpp"
#include "questions_fixture.hpp"
#include "summaries/on_demand.hpp"

namespace ql::llm::test {
namespace {

// A GGUF file with a key-value section, as a model's header starts: texts,
// numbers and a long array of texts (the vocabulary) to read past; no
// tensors unless `tensor()` adds one (a file the runner is handed must
// hold one).
class GgufBytes {
 public:
  // Type 8 marks a string value. Each of the key writers must raise keys_ once, because bytes()
  // puts that count in the header and a reader trusts it to find the end of the section.
  GgufBytes& text(std::string_view key, std::string_view value) {
    key_of(key, 8);
    string_of(value);
    ++keys_;
    return *this;
  }
  GgufBytes& u32(std::string_view key, std::uint32_t value) {
    key_of(key, 4);
    raw(value);
    ++keys_;
    return *this;
  }
  // An array value is type 9, then the element type, a 64-bit count and the elements w0, w1 and so
  // on. However long it is, it counts as one key.
  GgufBytes& texts(std::string_view key, std::size_t count) {
    key_of(key, 9);
    raw(std::uint32_t{8});
    raw(std::uint64_t{count});
    for (std::size_t i = 0; i < count; ++i) string_of("w" + std::to_string(i));
    ++keys_;
    return *this;
  }
  // One 8-element F32 tensor at the start of the data section.
  GgufBytes& tensor() {
    // Only a flag is set here and bytes() writes the tensor, so keys may still be added after this
    // call.
    with_tensor_ = true;
    return *this;
  }
  // Puts the file together on each call: four bytes of magic, the version, the tensor count and
  // the key count, 24 bytes in all, then the collected key-value section. With a tensor, its
  // description and data follow.
  std::string bytes(std::uint32_t version = 3) const {
    std::string out = "GGUF";
    append(out, version);
    append(out, std::uint64_t{with_tensor_ ? 1u : 0u});
    append(out, keys_);
    out += body_;
    if (!with_tensor_) return out;
    append(out, std::uint64_t{6});
    out += "weight";
    append(out, std::uint32_t{1});  // dimensions
    append(out, std::uint64_t{8});
    append(out, std::uint32_t{0});  // F32
    append(out, std::uint64_t{0});  // offset into the data
    // The tensor data must begin on a multiple of 32, GGUF's default alignment. The sum rounds up:
    // a size of 100 becomes 128, and 128 stays 128. The data itself is eight floats of four bytes,
    // all zero.
    out.resize((out.size() + 31) / 32 * 32, '\0');
    return out + std::string(8 * 4, '\0');
  }

 private:
  template <class T>
  static void append(std::string& out, T v) {
    // Copies the value's bytes in the machine's own order. The width written is that of the
    // argument's type, which is why callers spell out std::uint32_t or std::uint64_t; a plain int
    // would shift all that follows.
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  template <class T>
  void raw(T v) {
    append(body_, v);
  }
  // GGUF strings carry a 64-bit length in front and no terminating zero.
  void string_of(std::string_view s) {
    raw(std::uint64_t{s.size()});
    body_ += s;
  }
  void key_of(std::string_view key, std::uint32_t type) {
    string_of(key);
    raw(type);
  }
  std::string body_;
  // Must stay 64 bits wide, since append() writes it into the header at its own size.
  std::uint64_t keys_ = 0;
  bool with_tensor_ = false;
};

// The doubled backslash leaves a backslash and an n in the template text, as in a template's own
// source, not a line break.
constexpr std::string_view kZephyrTemplate =
    "{% for message in messages %}{% if message['role'] == 'user' %}{{ '<|user|>\\n' + message['content'] + "
    "eos_token }}{% endif %}{% endfor %}{{ '<|assistant|>' }}";

TEST(GgufChatInfo, ReadsTheArchitecturesContextAndTheTemplatePastTheVocabulary) {
  ::ql::test::TempDir dir;
  const auto file = dir.path() / "m.gguf";
  // The vocabulary stands between the architecture and the values wanted, so the reader has to
  // step over 5000 strings. The key other.context_length is a decoy: the right one is prefixed
  // with the architecture's name, here llama, and gives 2048 rather than 9.
  write_bytes(file, GgufBytes()
                        .text("general.architecture", "llama")
                        .u32("general.alignment", 32)
                        .texts("tokenizer.ggml.tokens", 5000)
                        .u32("llama.context_length", 2048)
                        .u32("other.context_length", 9)
                        .text("tokenizer.chat_template", kZephyrTemplate)
                        .bytes());
  EXPECT_EQ(read_gguf_chat_info(file),
            (GgufChatInfo{"llama", 2048u, std::string(kZephyrTemplate)}));

  // Damaged headers are errors, never a huge read.
  const std::string whole = GgufBytes().text("general.architecture", "llama").u32("llama.context_length", 2048).bytes();
  std::string huge = GgufBytes().text("general.architecture", "llama").bytes();
  const std::uint64_t too_long = 1ull << 60;
  // Overwrites the length of the architecture's value: 24 bytes of header, 8 of key length, 20 of
  // key and 4 of type put it at offset 56. The file then claims a string of 2^60 bytes.
  std::memcpy(huge.data() + 24 + 8 + std::strlen("general.architecture") + 4, &too_long, 8);
  const std::pair<std::string, std::string> damaged[] = {
      {"cut short", whole.substr(0, whole.size() - 2)},
      {"not GGUF", "GGML" + whole.substr(4)},
      {"version 1", GgufBytes().bytes(1)},
      {"a text longer than the file", huge},
  };
  for (const auto& [what, bytes] : damaged) {
    write_bytes(file, bytes);
    EXPECT_FALSE(read_gguf_chat_info(file)) << what;
  }
}

TEST(ChatFormat, EachFamilyGetsTheTurnsInItsOwnMarkers) {
  // The shared prompt is in Llama 3 form, so that family gets it back unchanged and the others
  // have its turns rewritten. Mistral and Gemma show no system turn here: the system text goes at
  // the head of the user turn, followed by a blank line.
  const struct {
    ChatFamily family;
    std::string prompt;
  } cases[] = {
      {ChatFamily::Llama3, std::string(kTemplatePrompt)},
      {ChatFamily::Zephyr, "<|system|>\nBe brief.</s>\n<|user|>\nSum it up</s>\n<|assistant|>\n"},
      {ChatFamily::ChatMl,
       "<|im_start|>system\nBe brief.<|im_end|>\n<|im_start|>user\nSum it up<|im_end|>\n<|im_start|>assistant\n"},
      {ChatFamily::Phi3, "<|system|>\nBe brief.<|end|>\n<|user|>\nSum it up<|end|>\n<|assistant|>\n"},
      {ChatFamily::Mistral, "[INST] Be brief.\n\nSum it up [/INST]"},
      {ChatFamily::Gemma, "<start_of_turn>user\nBe brief.\n\nSum it up<end_of_turn>\n<start_of_turn>model\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_chat_prompt(c.family, kTemplatePrompt), c.prompt) << chat_family_name(c.family);
  // A prompt outside the template is one user turn.
  EXPECT_EQ(format_chat_prompt(ChatFamily::Zephyr, "Combine these."), "<|user|>\nCombine these.</s>\n<|assistant|>\n");
  EXPECT_EQ(format_chat_prompt(ChatFamily::Llama3, "Combine these."),
            "<|start_header_id|>user<|end_header_id|>\n\nCombine these.<|eot_id|><|start_header_id|>assistant<|end_header_id|>\n\n");
  EXPECT_EQ(llama3_turns("no template"), std::nullopt);
  // A turn that is opened but not closed makes the whole prompt count as not being in the
  // template.
  EXPECT_EQ(llama3_turns("<|start_header_id|>user<|end_header_id|>\n\nunended"), std::nullopt);
}

TEST(ChatFormat, TheFamilyComesFromTheTemplatesMarkersElseTheCatalogueName) {
  // Zephyr and Phi 3 share the <|user|> marker, so that marker alone cannot decide; the Phi 3
  // template also has <|end|>, and the Zephyr one does not.
  const std::pair<std::string_view, std::optional<ChatFamily>> templates[] = {
      {"{{ '<|start_header_id|>' + message['role'] }}", ChatFamily::Llama3},
      {"{{ '<|im_start|>' + message['role'] }}", ChatFamily::ChatMl},
      {kZephyrTemplate, ChatFamily::Zephyr},
      {"{{ '<|user|>' + content + '<|end|>' }}", ChatFamily::Phi3},
      {"{{ bos_token + '[INST] ' + content + ' [/INST]' }}", ChatFamily::Mistral},
      {"{{ '<start_of_turn>' + role }}", ChatFamily::Gemma},
      {"{{ content }}", std::nullopt},
  };
  for (const auto& [t, family] : templates) EXPECT_EQ(chat_family_of_template(t), family) << t;
  const std::pair<std::string_view, std::optional<ChatFamily>> names[] = {
      {"tinyllama-1.1b-chat-v1.0.Q4_K_M.gguf", ChatFamily::Zephyr},
      {"Mistral-7B-Instruct-v0.3-Q4_K_M.gguf", ChatFamily::Mistral},
      {"Qwen2.5-3B-Instruct-Q4_K_M.gguf", ChatFamily::ChatMl},
      {"Phi-3.5-mini-instruct-Q4_K_M.gguf", ChatFamily::Phi3},
      {"Llama-3.2-3B-Instruct-Q4_K_M.gguf", ChatFamily::Llama3},
      {"model.gguf", std::nullopt},
  };
  for (const auto& [name, family] : names) EXPECT_EQ(chat_family_of_file_name(name), family) << name;
}

// The generator's templates are the ones published models carry: the
// program reads each back from the written file as its family, with the
// training context the file was given.
TEST(ChatFormat, AGeneratedModelsTemplateAndTrainingReadBackAsWritten) {
  ::ql::test::TempDir dir;
  const std::pair<std::string_view, ChatFamily> families[] = {{"chatml", ChatFamily::ChatMl},
                                                              {"zephyr", ChatFamily::Zephyr}};
  for (const auto& [name, family] : families) {
    SCOPED_TRACE(name);
    tools::LlamaModelSpec spec;
    spec.shape.n_ctx_train = 1024;
    // value() throws if the generator does not know the name, so a misspelt family ends the test
    // instead of writing a model without a template.
    spec.chat_template = tools::known_chat_template(name).value();
    // The name model.gguf points to no family, so the one found below must come from the template
    // in the header.
    const auto file = dir.path() / "model.gguf";
    ASSERT_TRUE(tools::write_llama_model(file, spec));
    const auto chat = local_model_chat(file);
    EXPECT_EQ(chat.family, family);
    EXPECT_EQ(chat.trained_context, 1024u);
  }
  EXPECT_EQ(tools::known_chat_template("llama3"), std::nullopt);
  // Without a template the file says nothing of its format.
  const auto plain = dir.path() / "plain.gguf";
  ASSERT_TRUE(tools::write_llama_model(plain, tools::LlamaModelSpec{}));
  EXPECT_EQ(local_model_chat(plain).family, std::nullopt);
}

TEST(LlamaRunSizing, TheContextStaysWithinTheTraining) {
  // The last argument is the trained context. The same request without it gets 11024, so here the
  // training cuts it to 2048. A small request of 300 still gets 4096, well under its limit of
  // 8192.
  EXPECT_EQ(size_llama_run(30000, 512, std::nullopt, 2048u).context_size, 2048u);
  EXPECT_EQ(size_llama_run(30000, 512).context_size, 11024u);
  EXPECT_EQ(size_llama_run(300, 512, std::nullopt, 8192u).context_size, 4096u);
  // The transcript allowance grows with the context but has two ends: a context of 512 still gives
  // 1024 bytes, and one of 131072 stops at 30000.
  EXPECT_EQ(summaries::local_transcript_bytes(2048, 512), 3840u);
  EXPECT_EQ(summaries::local_transcript_bytes(512, 512), 1024u);
  EXPECT_EQ(summaries::local_transcript_bytes(131072, 512), 30000u);
}

class LocalChatFormatTest : public QuestionsTest {
 protected:
  // TinyLlama's catalogue file, its header saying so.
  fs::path install_tinyllama(bool with_template = true) {
    // The file name matters: when the header has no template, the chat family is found from this
    // name.
    const fs::path file = llm_dir() / "tinyllama-1.1b-chat-v1.0.Q4_K_M.gguf";
    GgufBytes header;
    header.text("general.architecture", "llama").u32("llama.context_length", 2048).u32("llama.block_count", 22).tensor();
    if (with_template) header.text("tokenizer.chat_template", kZephyrTemplate);
    write_bytes(file, header.bytes());
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(app::write_settings_value(app.settings, "llm_enabled", nlohmann::json(true)));
    setting("summarization_backend", "llama_run");
    return file;
  }
  std::string context_argument() const {
    const auto argv = runner.argv();
    // Comparing i + 1 with the size ensures that a value follows the flag, and an empty list does
    // not enter the loop. Without the flag the result is empty, which fails the caller's
    // comparison.
    for (std::size_t i = 0; i + 1 < argv.size(); ++i)
      if (argv[i] == "-c") return argv[i + 1];
    return "";
  }
};

TEST_F(LocalChatFormatTest, TheRunnerGetsTheModelsTemplateAndAContextWithinItsTraining) {
  insert(recording("r1", "2025-03-01T10:00:00Z", "Standup", "", "We planned the launch."));
  // Both passes write the same path, so the second also needs the new header to be read. The
  // context of 2048 is in the header each time; just the source of the chat family changes.
  for (bool with_template : {true, false}) {  // from the header, else the catalogue name
    install_tinyllama(with_template);
    runner.script({FakeRunner::out("- Launch planned")});
    EXPECT_EQ(answer("summarize_transcript", {{"recordingId", "r1"}, {"style", "bullets"}}), "- Launch planned");
    const std::string input = runner.input();
    EXPECT_TRUE(input.starts_with("<|system|>\n")) << input;
    EXPECT_TRUE(input.ends_with("</s>\n<|assistant|>\n")) << input;
    // A leftover Llama 3 marker would mean that the prompt was wrapped in the new format without
    // being converted.
    EXPECT_EQ(input.find("<|start_header_id|>"), std::string::npos);
    EXPECT_EQ(context_argument(), "2048");
  }
}

TEST_F(LocalChatFormatTest, ATranscriptLongerThanTheContextHoldsIsSummarisedInParts) {
  install_tinyllama();
  std::string transcript;
  // The 200 lines come to 6090 bytes, against the 3840 allowed for a context of 2048, so at least
  // two parts are needed.
  for (int i = 0; i < 200; ++i) transcript += "Line " + std::to_string(i) + " of the planning talk.\n";
  // Guards the premise: if the allowance grew past this transcript, the test would stop here and
  // not go on to fail over missing chunks.
  ASSERT_GT(transcript.size(), summaries::local_transcript_bytes(2048, 512));
  insert(recording("long", "2025-03-01T10:00:00Z", "Planning", "", transcript));
  runner.script({FakeRunner::out("A part.")});
  EXPECT_EQ(answer("summarize_transcript", {{"recordingId", "long"}, {"style", "bullets"}}), "A part.");
  const auto chunks = seen.payloads_of("llm-chunk-complete");
  ASSERT_GE(chunks.size(), 2u);
  EXPECT_EQ(seen.count("llm-synthesis-start"), 1u);
  // The last prompt (the combination) fits the model's context too.
  EXPECT_LT(runner.input().size(), 3u * 2048);
}

// The summary after a stop takes the same road: sections that fit, then
// their synthesis.
TEST_F(LocalChatFormatTest, TheSummaryAfterAStopGoesInSectionsThatFitTheContext) {
  install_tinyllama();
  std::string transcript;
  for (int i = 0; i < 200; ++i) transcript += "Line " + std::to_string(i) + " of the planning talk.\n";
  insert(recording("long", "2025-03-01T10:00:00Z", "Planning", "", transcript));
  runner.script({FakeRunner::out("A section.")});
  // This command answers null, so its work is checked through the log, the last prompt and the
  // closing event.
  EXPECT_EQ(answer("auto_summarize_recording", {{"recordingId", "long"}, {"summaryType", "quick"}}), nullptr);
  // A line for chunk 2 proves that the transcript was split, without fixing how many chunks there
  // are.
  EXPECT_GE(logged("Auto-summarize: Processing chunk 2/"), 1u);
  EXPECT_LT(runner.input().size(), 3u * 2048);
  // Several runs of the model still end in a single finished event.
  EXPECT_EQ(seen.count("summary-generation-finished"), 1u);
}

}  // namespace
}  // namespace ql::llm::test
