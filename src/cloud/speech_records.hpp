#pragma once
// The records the recorder exchanges with the Quillory cloud's recorder
// endpoints: the two request bodies it writes (the text transform and the
// agent chat) and the answers it reads (credits, transform, file
// transcription). Answers are read by the strict codec (json/codec.hpp):
// keys in any order, unknown keys skipped, a repeated key, a missing
// required key, a value of the wrong kind or trailing text refuse the whole
// answer. The cloud clients turn a refusal into ParseError with the
// reader's text (read_speech_record).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/cloud_error.hpp"
#include "json/codec.hpp"

namespace ql::cloud {

// Body of POST "/v3/rest/recorder/transform"; absent instructions are
// written as null, never left out.
struct QuilloryTransformRequest {
  std::string text;
  std::optional<std::string> instructions;
};
inline auto json_declaration(std::type_identity<QuilloryTransformRequest>) {
  using namespace json::decl;
  using R = QuilloryTransformRequest;
  return record<R>("QuilloryTransformRequest", field("text", &R::text), field("instructions", &R::instructions));
}

// Body of POST "/v3/rest/recorder/chat"; every key is written, absent
// values as null.
struct QuilloryChatRequest {
  std::string message;
  std::optional<std::string> transcript;
  std::optional<std::string> recording_id;
};
inline auto json_declaration(std::type_identity<QuilloryChatRequest>) {
  using namespace json::decl;
  using R = QuilloryChatRequest;
  return record<R>("QuilloryChatRequest", field("message", &R::message), field("transcript", &R::transcript),
                   field("recordingId", &R::recording_id));
}

struct FeatureCredits {
  bool is_allowed = false;
  std::optional<double> credits_remaining;
  bool is_unlimited = false;
  bool operator==(const FeatureCredits&) const = default;
};
inline auto json_declaration(std::type_identity<FeatureCredits>) {
  using namespace json::decl;
  using R = FeatureCredits;
  return record<R>("FeatureCredits", field("isAllowed", &R::is_allowed),
                   field("creditsRemaining", &R::credits_remaining), field("isUnlimited", &R::is_unlimited));
}

struct SubscriptionStatus {
  bool is_active = false;
  std::string plan;
  bool operator==(const SubscriptionStatus&) const = default;
};
inline auto json_declaration(std::type_identity<SubscriptionStatus>) {
  using namespace json::decl;
  using R = SubscriptionStatus;
  return record<R>("SubscriptionStatus", field("isActive", &R::is_active), field("plan", &R::plan));
}

// Answer of GET "/v3/rest/recorder/credits".
struct RecorderCreditsResponse {
  FeatureCredits transcription;
  FeatureCredits chat;
  SubscriptionStatus subscription;
  bool operator==(const RecorderCreditsResponse&) const = default;

  // Only these two booleans decide; the remaining credits are carried.
  bool transcription_usable() const { return subscription.is_active && transcription.is_allowed; }
  bool chat_usable() const { return subscription.is_active && chat.is_allowed; }
};
inline auto json_declaration(std::type_identity<RecorderCreditsResponse>) {
  using namespace json::decl;
  using R = RecorderCreditsResponse;
  return record<R>("RecorderCreditsResponse", field("transcription", &R::transcription), field("chat", &R::chat),
                   field("subscription", &R::subscription));
}

struct QuilloryTransformResponse {
  std::string cleaned_text;
  bool operator==(const QuilloryTransformResponse&) const = default;
};
inline auto json_declaration(std::type_identity<QuilloryTransformResponse>) {
  using namespace json::decl;
  using R = QuilloryTransformResponse;
  return record<R>("QuilloryTransformResponse", field("cleanedText", &R::cleaned_text));
}

struct QuilloryTranscribeFileWord {
  std::string word;
  double start = 0;
  double end = 0;
  double confidence = 0;
  std::optional<std::uint32_t> speaker;
  bool operator==(const QuilloryTranscribeFileWord&) const = default;
};
inline auto json_declaration(std::type_identity<QuilloryTranscribeFileWord>) {
  using namespace json::decl;
  using R = QuilloryTranscribeFileWord;
  return record<R>("QuilloryTranscribeFileWord", field("word", &R::word), field("start", &R::start),
                   field("end", &R::end), field("confidence", &R::confidence), field("speaker", &R::speaker));
}

// Answer of POST "/v3/rest/recorder/transcribe-file".
struct QuilloryTranscribeFileResponse {
  std::string transcript;
  std::vector<QuilloryTranscribeFileWord> words;
  double duration_seconds = 0;
  bool operator==(const QuilloryTranscribeFileResponse&) const = default;
};
inline auto json_declaration(std::type_identity<QuilloryTranscribeFileResponse>) {
  using namespace json::decl;
  using R = QuilloryTranscribeFileResponse;
  return record<R>("QuilloryTranscribeFileResponse", field("transcript", &R::transcript), field("words", &R::words),
                   field("durationSeconds", &R::duration_seconds));
}

// `body` read as T, or ParseError with the reader's text.
template <class T>
CloudResult<T> read_speech_record(std::string_view body) {
  auto read = json::read<T>(body);
  if (!read) return cloud_fail(CloudError::parse(read.error().message));
  return std::move(*read);
}

}  // namespace ql::cloud

QL_JSON_EXTERN_RECORD(ql::cloud::QuilloryTransformRequest);
QL_JSON_EXTERN_RECORD(ql::cloud::QuilloryChatRequest);
QL_JSON_EXTERN_RECORD(ql::cloud::RecorderCreditsResponse);
QL_JSON_EXTERN_RECORD(ql::cloud::QuilloryTransformResponse);
QL_JSON_EXTERN_RECORD(ql::cloud::QuilloryTranscribeFileResponse);
