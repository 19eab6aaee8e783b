#pragma once
// The two selections of `interview` fields that every recording query uses:
// the full one for a single recording, and the card one for lists, which is
// the full one without the fields a list never shows. Both are assembled at
// compile time from one table, one field or short sub-selection per line.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace ql::cloud {

namespace recording_fields_detail {

struct SelectionLine {
  int depth;              // nesting level below `interview`
  std::string_view text;  // the field, or a sub-selection's opening or closing
  bool in_card;           // false: only the full selection asks for it
};

inline constexpr SelectionLine kSelection[] = {
    {0, "id", true},
    {0, "public_id", true},
    {0, "name", true},
    {0, "started_at", true},
    {0, "completed_at", true},
    {0, "recorded_at", true},
    {0, "created_at", true},
    {0, "updated_at", true},
    {0, "display_ts", true},
    {0, "permission", true},
    {0, "asset_poster_url", true},
    {0, "asset_url", false},
    {0, "asset_duration_seconds", true},
    {0, "asset_is_audio", true},
    {0, "asset_state", true},
    {0, "dazize_bot_id", true},
    {0, "dazize_bot_status", true},
    {0, "dazize_meeting_platform", true},
    {0, "summary_state", true},
    {0, "short_summary", true},
    {0, "user_edit_short_summary", true},
    {0, "summary", false},
    {0, "transcript_summary", false},
    {0, "rich_summary_status", true},
    {0, "rich_summary_content", false},
    {0, "transcript_status", true},
    {0, "interaction", true},
    {0, "source", true},
    {0, "import_integration_platform", true},
    {0, "share_summary_publicly", true},
    {0, "meeting_url", false},
    {0, "notes", false},
    // Only the newest summary.
    {0, "summaries(order_by: { created_at: desc }, limit: 1) {", false},
    {1, "content", false},
    {1, "user_edit_content", false},
    {0, "}", false},
    {0, "type { id name icon }", true},
    {0, "tags {", true},
    {1, "created_automatically", true},
    {1, "tag { id name color created_automatically }", true},
    {0, "}", true},
    {0, "attendees {", true},
    {1, "id", true},
    {1, "speaker", true},
    {1, "identity_assignment_type", true},
    {1, "identity_assignment_strategy", true},
    {1, "person {", true},
    {2, "id", true},
    {2, "first_name", true},
    {2, "last_name", true},
    {2, "avatar_url", true},
    {2, "email", true},
    {2, "user { id }", true},
    {2, "company { id name photo_url domain }", true},
    {1, "}", true},
    {1, "screen_name { id name platform }", true},
    {0, "}", true},
    {0, "default_permissions { user_id }", false},
    {0, "calendar_event {", true},
    {1, "id", true},
    {1, "ical_uid", true},
    {1, "title", true},
    {1, "start_time", true},
    {1, "end_time", true},
    {1, "meeting_url", false},
    {1, "meeting_platform", true},
    {1, "is_recurring", true},
    {0, "}", true},
    {0, "interview_companies {", true},
    {1, "id", true},
    {1, "company { id name photo_url domain }", true},
    {0, "}", true},
};

inline constexpr std::size_t kBaseIndent = 4;
inline constexpr std::size_t kIndentStep = 2;

// Every line on its own, indented, after a leading newline.
template <bool Card, class Emit>
constexpr void emit_selection(Emit&& emit) {
  emit('\n');
  for (const auto& line : kSelection) {
    if (Card && !line.in_card) continue;
    for (std::size_t i = 0; i < kBaseIndent + kIndentStep * static_cast<std::size_t>(line.depth); ++i) emit(' ');
    for (char c : line.text) emit(c);
    emit('\n');
  }
}

template <bool Card>
constexpr std::size_t selection_length() {
  std::size_t n = 0;
  emit_selection<Card>([&](char) { ++n; });
  return n;
}

template <bool Card>
constexpr auto assemble_selection() {
  std::array<char, selection_length<Card>()> out{};
  std::size_t at = 0;
  emit_selection<Card>([&](char c) { out[at++] = c; });
  return out;
}

inline constexpr auto kDetailText = assemble_selection<false>();
inline constexpr auto kCardText = assemble_selection<true>();

}  // namespace recording_fields_detail

// Every field of RawRecording, for one recording fetched by id or public id.
inline constexpr std::string_view RECORDING_DETAIL_FIELDS{recording_fields_detail::kDetailText.data(),
                                                          recording_fields_detail::kDetailText.size()};
// The list selection: without asset_url, summary, transcript_summary,
// rich_summary_content, meeting_url, notes, summaries, default_permissions
// and the calendar event's meeting_url.
inline constexpr std::string_view RECORDING_CARD_FIELDS{recording_fields_detail::kCardText.data(),
                                                        recording_fields_detail::kCardText.size()};

// The placeholder a list query's text holds where the card selection goes.
inline constexpr std::string_view RECORDING_CARD_FIELDS_PLACEHOLDER = "__RECORDING_CARD_FIELDS__";

// The query with every occurrence of the placeholder replaced by
// RECORDING_CARD_FIELDS.
std::string with_recording_card_fields(std::string_view query);

}  // namespace ql::cloud
