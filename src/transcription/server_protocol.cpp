/*
 * Turns client text into audio samples, transcript messages into JSON text, and two stored
 * settings into a backend and a language. Incoming audio has two readers: read_audio_message_fast
 * scans the number array in place and gives nullopt outside its narrow form, while
 * audio_message_of works from a parsed value; both must agree on each message the fast one
 * accepts. The settings functions read through a SettingReader, which may be empty, and fall back
 * to Whisper or to no language instead of failing.
 */
#include "transcription/server_protocol.hpp"
#include "transcription/transcription_language.hpp"

#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "json/outside.hpp"

namespace ql::transcription {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One element of the data array at `p`: a JSON number, appended as the
// general reader converts it (an integer through its 64-bit integer, any
// other number through the nearest double), or null, which the array
// skips. False for anything else, and for a number no double holds.
bool read_sample(const char*& p, const char* end, std::vector<float>& out) {
  // Only the four letters are taken; the caller then wants a comma or bracket, so "nullx" is still
  // refused.
  if (end - p >= 4 && std::memcmp(p, "null", 4) == 0) {
    p += 4;
    return true;
  }
  // The scan runs on `q`; `p` moves only once a value is stored, so a refused number leaves it at
  // its start.
  const char* const start = p;
  const char* q = p;
  if (q < end && *q == '-') ++q;
  if (q == end) return false;
  // JSON allows no digit after a leading zero: "012" stops after the 0, and the caller refuses the
  // 1 as neither comma nor bracket.
  if (*q == '0') {
    ++q;
  } else if (*q >= '1' && *q <= '9') {
    while (q < end && is_digit(*q)) ++q;
  } else {
    return false;
  }
  bool integer = true;
  if (q < end && *q == '.') {
    integer = false;
    const char* digits = ++q;
    while (q < end && is_digit(*q)) ++q;
    // from_chars would take "1." as a double, but JSON does not, so the grammar is checked before
    // any conversion.
    if (q == digits) return false;
  }
  if (q < end && (*q == 'e' || *q == 'E')) {
    integer = false;
    ++q;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    const char* digits = q;
    while (q < end && is_digit(*q)) ++q;
    if (q == digits) return false;
  }
  // Going through a double would round twice. 2^60 + 2^36 + 1 becomes 2^60 + 2^37 as a float
  // directly, but a double first drops the 1 and the tie then falls to 2^60. "-0" likewise has to
  // give plain 0, not a negative zero.
  if (integer) {
    if (*start == '-') {
      std::int64_t i = 0;
      if (auto [at, ec] = std::from_chars(start, q, i); ec == std::errc() && at == q) {
        out.push_back(static_cast<float>(i));
        p = q;
        return true;
      }
    } else {
      std::uint64_t u = 0;
      if (auto [at, ec] = std::from_chars(start, q, u); ec == std::errc() && at == q) {
        out.push_back(static_cast<float>(u));
        p = q;
        return true;
      }
    }
    // Past 64 bits the general reader takes the number as a double too.
  }
  double d = 0.0;
  if (auto [at, ec] = std::from_chars(start, q, d); ec != std::errc() || at != q) return false;
  out.push_back(static_cast<float>(d));
  p = q;
  return true;
}

// Shared by both readers, so an absent or non-text source leaves the same default in either.
void read_source(const nlohmann::json& message, AudioMessage& out) {
  if (auto s = message.find("source"); s != message.end() && s->is_string()) out.source = s->get<std::string>();
}

// The is_string test has to come before get_ref, which throws on a value of another type.
bool is_audio_type(const nlohmann::json& message) {
  auto type = message.find("type");
  return type != message.end() && type->is_string() && type->get_ref<const std::string&>() == "audio";
}

}  // namespace

std::optional<AudioMessage> audio_message_of(const nlohmann::json& message) {
  if (!message.is_object() || !is_audio_type(message)) return std::nullopt;
  AudioMessage out;
  if (auto data = message.find("data"); data != message.end() && data->is_array()) {
    out.samples.reserve(data->size());
    for (const auto& v : *data)
      if (v.is_number()) out.samples.push_back(v.get<float>());
  }
  read_source(message, out);
  return out;
}

std::optional<AudioMessage> read_audio_message_fast(std::string_view text) {
  // Matched byte for byte: even a space after the colon sends the text to the general reader.
  constexpr std::string_view kHead = R"({"data":[)";
  if (!text.starts_with(kHead)) return std::nullopt;
  const char* p = text.data() + kHead.size();
  const char* const end = text.data() + text.size();
  AudioMessage out;
  // About twenty characters a number as the client writes them.
  out.samples.reserve(text.size() / 16);
  // The empty array is handled apart because the loop wants a value at the start and after each
  // comma; that is also how "[1,]" is refused.
  if (p < end && *p == ']') {
    ++p;
  } else {
    for (;;) {
      // The end test after the value guards the reads of `*p` below.
      if (!read_sample(p, end, out.samples) || p == end) return std::nullopt;
      if (*p == ']') {
        ++p;
        break;
      }
      if (*p++ != ',') return std::nullopt;
    }
  }
  // The members after the array make an object of their own: the whole
  // text is valid exactly when that one is (its "data" would be a second
  // one, which the general reader lets win; and with no member left there
  // is no "type" either).
  if (p == end || *p != ',') return std::nullopt;
  std::string rest;
  rest.reserve(static_cast<std::size_t>(end - p));
  // A brace takes the place of the comma: after the array, ,"type":"audio"} is parsed as
  // {"type":"audio"}.
  rest += '{';
  rest.append(p + 1, end);
  auto members = json::parse_outside(rest);
  if (!members || !members->is_object() || members->contains("data") || !is_audio_type(*members))
    return std::nullopt;
  read_source(*members, out);
  return out;
}

// ordered_json writes the keys in the order they are set here, where the plain json type would
// sort them. A missing sequence leaves its key out instead of writing null.
Result<std::string> encode_transcript_message(const TranscriptMessage& m) {
  try {
    nlohmann::ordered_json j;
    j["text"] = m.text;
    j["timestamp"] = m.timestamp;
    j["source"] = m.source;
    j["is_final"] = m.is_final;
    if (m.sequence) j["sequence"] = *m.sequence;
    return j.dump();
  } catch (const std::exception& e) {
    return fail(e.what());  // text that is not UTF-8
  }
}

TranscriptionBackend parse_transcription_backend(std::string_view text) {
  using K = TranscriptionBackendKind;
  auto with_model = [](K kind, std::string_view rest) {
    auto model = text::trim_white_space(rest);
    return TranscriptionBackend{kind, model.empty() ? std::nullopt : std::optional<std::string>(model)};
  };
  if (text == "parakeet") return {K::Parakeet, std::nullopt};
  if (text == "apple_speech") return {K::AppleSpeech, std::nullopt};
  if (text == "deepgram") return {K::Deepgram, std::nullopt};
  if (text == "groq") return {K::Groq, std::nullopt};
  if (text == "openai") return {K::OpenAI, std::nullopt};
  // The offsets 5 and 7 are the lengths of the prefixes and must change with them. Only these two
  // names take a model; "deepgram:x" ends as Whisper.
  if (text.starts_with("groq:")) return with_model(K::Groq, text.substr(5));
  if (text.starts_with("openai:")) return with_model(K::OpenAI, text.substr(7));
  return {K::Whisper, std::nullopt};
}

std::string backend_debug_text(const TranscriptionBackend& b) {
  using K = TranscriptionBackendKind;
  auto model = [&] { return b.model ? fmt::format("Some(\"{}\")", *b.model) : std::string("None"); };
  switch (b.kind) {
    case K::Whisper: return "Whisper";
    case K::Parakeet: return "Parakeet";
    case K::AppleSpeech: return "AppleSpeech";
    case K::Deepgram: return "Deepgram";
    case K::Groq: return fmt::format("Groq({})", model());
    case K::OpenAI: return fmt::format("OpenAI({})", model());
  }
  return "Whisper";
}

// The local kinds get the OpenAI name too, so the answer means something only where `remote()`
// holds.
std::string remote_model_or_default(const TranscriptionBackend& b) {
  if (b.model) return *b.model;
  return b.kind == TranscriptionBackendKind::Groq ? "whisper-large-v3-turbo" : "gpt-4o-transcribe";
}

// Both caps lie above the 64000 samples of a chunk; with a smaller one the buffer would drop audio
// before a full chunk could gather.
std::size_t live_buffer_cap(const TranscriptionBackend& b) {
  return (b.kind == TranscriptionBackendKind::Parakeet || b.remote()) ? 96000 : 128000;
}

SettingReader settings_json_reader(SettingsStores& stores) {
  // A missing path and a store that does not open look to the caller just like an absent key.
  return [&stores](std::string_view key) -> std::optional<nlohmann::json> {
    auto file = settings_file_path();
    if (!file) return std::nullopt;
    auto store = stores.open(*file);
    if (!store) return std::nullopt;
    return (*store)->get(key);
  };
}

TranscriptionBackend transcription_backend_from_settings(const SettingReader& read) {
  std::string text = "whisper";
  if (read)
    if (auto v = read("transcription_backend"); v && v->is_string()) text = v->get<std::string>();
  // The raw text is logged before parsing, so an unknown name shows in the log although Whisper is
  // what runs.
  QL_INFO("", "Transcription backend from settings: {}", text);
  return parse_transcription_backend(text);
}

std::optional<std::string> parse_transcription_language(std::string_view stored) {
  auto code = normalize_transcription_language(stored);
  if (code && code->empty()) return std::nullopt;  // "-en": no code before the cut
  return code;
}

// A missing setting, one that is not text, and "auto" give none silently; only a code that `known`
// turns down is warned about. An empty `known` accepts nothing, so any code then ends in the
// warning.
std::optional<std::string> preferred_transcription_language(const SettingReader& read,
                                                            const std::function<bool(std::string_view)>& known) {
  if (!read) return std::nullopt;
  auto v = read("transcription_language");
  if (!v || !v->is_string()) return std::nullopt;
  const std::string stored = v->get<std::string>();
  auto code = parse_transcription_language(stored);
  if (!code) return std::nullopt;
  if (known && known(*code)) return code;
  QL_WARN("[TranscriptServer]", "Invalid transcription_language \"{}\", using auto-detect",
          std::string(text::trim_white_space(stored)));
  return std::nullopt;
}

}  // namespace ql::transcription
