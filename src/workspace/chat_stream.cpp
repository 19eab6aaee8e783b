/*
 * Turns the bytes of a chat reply into events, folds them into an answer, and builds parts of the
 * request. push_chat_stream_bytes collects pieces in a buffer, settles the framing, and cuts out
 * finished events for parse_chat_stream_event, which reads them as event-stream data or compact
 * lines. finish_chat_stream parses what is left once the stream ends, and apply_chat_stream_event
 * merges events in the order they came. One buffer serves one stream. On the request side,
 * build_chat_request_context checks the ids that chat_source_reference later uses unchecked.
 */
#include "workspace/chat_stream.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "core/text.hpp"
#include "json/value_rules.hpp"

namespace ql::workspace {
namespace chat_stream_detail {

using nlohmann::json;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view strip_boms(std::string_view text) {
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  return text;
}

// The value at an RFC 6901 pointer, or none (also for a malformed pointer
// or a document of another shape).
const json* at_pointer(const json& doc, std::string_view pointer) {
  // The pointer's constructor and the lookups report trouble by throwing; turning that into none
  // lets callers try one shape after another.
  try {
    const json::json_pointer p{std::string(pointer)};
    if (!doc.contains(p)) return nullptr;
    return &doc.at(p);
  } catch (const json::exception&) {
    return nullptr;
  }
}

// A member holding null still counts as present, so a caller's fallback name is tried only when
// the first is absent: {"delta": null, "textDelta": "a"} gives no text.
const json* member(const json& doc, std::string_view name) {
  if (!doc.is_object()) return nullptr;
  auto it = doc.find(name);
  return it == doc.end() ? nullptr : &*it;
}

std::optional<std::string> string_of(const json* value) {
  if (value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

// The first present member of `names`, string or not.
const json* first_member(const json& doc, std::initializer_list<std::string_view> names) {
  for (auto name : names)
    if (const auto* v = member(doc, name)) return v;
  return nullptr;
}

std::string parse_fault(const json::parse_error& e) { return e.what(); }

// Reads the data lines of one event as a single JSON document. The result is none for a blank
// payload or the "[DONE]" mark, and otherwise an event, which may carry nothing if its type is
// unknown.
Result<std::optional<CloudChatStreamEvent>> event_stream_event(const std::vector<std::string_view>& data) {
  std::string joined;
  for (std::size_t i = 0; i < data.size(); ++i) {
    // One document may be spread over several data lines; joined by line feeds it parses as a
    // whole.
    if (i > 0) joined += '\n';
    joined += data[i];
  }
  const auto trimmed = text::trim_white_space(joined);
  if (trimmed.empty() || trimmed == "[DONE]") return std::optional<CloudChatStreamEvent>{};
  json doc;
  try {
    doc = json::parse(trimmed);
  } catch (const json::parse_error& e) {
    return fail(fmt::format("Invalid Quillory chat stream event: {}", parse_fault(e)));
  }
  CloudChatStreamEvent event;
  const auto* type_value = member(doc, "type");
  // A missing or non-string type matches none of the names below, so the event goes to the general
  // text lookup.
  const std::string type = type_value && type_value->is_string() ? type_value->get<std::string>() : std::string();
  if (type == "text-delta") {
    const auto* source = member(doc, "delta");
    if (!source) source = member(doc, "textDelta");
    if (auto text = string_of(source)) event.text += *text;
  } else if (type == "message-delta") {
    // The text may sit in an object under "content" or "text", or "delta" may itself be the
    // string.
    const auto* source = at_pointer(doc, "/delta/content");
    if (!source) source = at_pointer(doc, "/delta/text");
    if (!source) source = member(doc, "delta");
    if (auto text = string_of(source)) event.text += *text;
  } else if (type != "reasoning-delta") {
    if (doc.is_string()) {
      event.text += doc.get<std::string>();
    } else {
      bool found = false;
      // Unlike the lookups above, this one passes over a member that isn't a string: {"token":
      // null, "text": "a"} gives "a".
      for (auto name : {"token", "text", "content"}) {
        if (auto text = string_of(member(doc, name))) {
          event.text += *text;
          found = true;
          break;
        }
      }
      if (!found)
        if (auto text = string_of(at_pointer(doc, "/choices/0/delta/content"))) event.text += *text;
    }
  }
  if (type == "error") {
    const auto* chosen = member(doc, "errorText");
    if (!chosen) chosen = member(doc, "error");
    event.error = string_of(chosen);
    // Reached when the error is an object: {"error": {"message": "limit"}} gives "limit". The
    // fixed text after it ensures that an error event has its `error` set.
    if (!event.error) event.error = string_of(at_pointer(doc, "/error/message"));
    if (!event.error) event.error = "Quillory chat failed";
  } else if (type == "finish") {
    const auto* chosen = member(doc, "finishReason");
    if (!chosen) chosen = at_pointer(doc, "/data/finishReason");
    event.finishReason = string_of(chosen);
  } else if (type == "data-check-in") {
    const auto* data_member = member(doc, "data");
    // Without a "data" member the whole document is kept as the check-in.
    event.checkIn = data_member ? *data_member : doc;
  } else if (type == "data-chat-created") {
    event.chatGeneratedId = string_of(at_pointer(doc, "/data/chatGeneratedId"));
    if (!event.chatGeneratedId) event.chatGeneratedId = string_of(member(doc, "chatGeneratedId"));
  }
  return std::optional<CloudChatStreamEvent>{std::move(event)};
}

// Folds all lines of the form kind, colon, JSON into one event: text is appended, while a later
// error or finish reason replaces an earlier one. The first payload that doesn't parse fails the
// whole call.
Result<std::optional<CloudChatStreamEvent>> compact_event(const std::vector<std::string_view>& lines) {
  CloudChatStreamEvent event;
  bool applied = false;
  for (auto raw : lines) {
    const auto line = text::trim_white_space(strip_boms(raw));
    if (line.size() < 2 || line[1] != ':') continue;
    const char kind = line[0];
    // Lines of another kind are skipped before their payload is parsed, so they can't fail the
    // event.
    if (kind != '0' && kind != '3' && kind != 'd' && kind != 'e') continue;
    const auto payload = text::trim_white_space(line.substr(2));
    json value;
    try {
      value = json::parse(payload);
    } catch (const json::parse_error& e) {
      if (kind == '0') return fail(fmt::format("Invalid Quillory compact chat stream event: {}", parse_fault(e)));
      if (kind == '3') return fail(fmt::format("Invalid Quillory compact chat error event: {}", parse_fault(e)));
      return fail(fmt::format("Invalid Quillory compact chat finish event: {}", parse_fault(e)));
    }
    if (kind == '0') {
      if (!value.is_string())
        return fail(fmt::format("Invalid Quillory compact chat stream event: expected a JSON string, found {}",
                                value.type_name()));
      event.text += value.get<std::string>();
    } else if (kind == '3') {
      // The error may be a bare string or an object with one of three names: 3:{"message":
      // "limit"} gives "limit".
      event.error = value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
      if (!event.error) {
        for (auto name : {"errorText", "error", "message"}) {
          if (auto text = string_of(member(value, name))) {
            event.error = std::move(text);
            break;
          }
        }
      }
      if (!event.error) event.error = "Quillory chat failed";
    } else {
      const auto* chosen = member(value, "finishReason");
      if (!chosen) chosen = at_pointer(value, "/data/finishReason");
      if (auto reason = string_of(chosen)) event.finishReason = std::move(reason);
    }
    // Tells an event without text from no event at all: 0:"" still yields one.
    applied = true;
  }
  if (!applied) return std::optional<CloudChatStreamEvent>{};
  return std::optional<CloudChatStreamEvent>{std::move(event)};
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_line_end(char c) { return c == '\n' || c == '\r'; }
bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Judges the framing by the first bytes after blanks and a byte order mark. "data:" means an event
// stream and 0:"Hi" compact lines, while a lone "d" may begin either "data:" or "d:" and has to
// wait for the next byte.
ChatFraming decide_framing(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && is_ascii_space(bytes[i])) ++i;
  if (bytes.substr(i).starts_with(kBom)) {
    i += kBom.size();
    while (i < bytes.size() && is_ascii_space(bytes[i])) ++i;
  }
  const auto rest = bytes.substr(i);
  if (rest.empty()) return ChatFraming::Undecided;
  for (std::string_view prefix : {"data:", "event:", "retry:", "id:"}) {
    if (rest.starts_with(prefix)) return ChatFraming::EventStream;
    // A prefix cut short by the piece's end: wait for the next piece.
    if (rest.size() < prefix.size() && prefix.starts_with(rest)) return ChatFraming::Undecided;
  }
  // A line that starts with a colon is a comment in an event stream, which settles the framing
  // before any data comes.
  if (rest[0] == ':') return ChatFraming::EventStream;
  if (rest.size() >= 2 && is_alnum(rest[0]) && rest[1] == ':') return ChatFraming::Compact;
  // An unknown beginning stays undecided: push_chat_stream_bytes then cuts nothing, and the bytes
  // wait for more input, the size limit or finish_chat_stream.
  return ChatFraming::Undecided;
}

// Adds the parse of `text` to `events`; false (with `failure` set) on a
// failure.
bool take_event(std::string_view text, std::vector<CloudChatStreamEvent>& events, Error& failure) {
  auto parsed = parse_chat_stream_event(text);
  if (!parsed) {
    failure = std::move(parsed.error());
    return false;
  }
  if (*parsed) events.push_back(std::move(**parsed));
  return true;
}

}  // namespace chat_stream_detail

Result<std::optional<CloudChatStreamEvent>> parse_chat_stream_event(std::string_view bytes) {
  using namespace chat_stream_detail;
  // Checked on a whole event rather than on each piece, since a piece may end in the middle of a
  // character.
  if (!text::is_valid_utf8(bytes)) return fail("Quillory chat returned invalid UTF-8");
  std::string normal;
  normal.reserve(bytes.size());
  const auto body = strip_boms(bytes);
  // CR LF and a lone CR both become one LF, so the split below has a single line end to look for.
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r') {
      normal += '\n';
      if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
    } else {
      normal += body[i];
    }
  }
  // These views point into `normal`, which must stay unchanged until the event is parsed.
  std::vector<std::string_view> lines;
  std::string_view rest = normal;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  std::vector<std::string_view> data;
  bool has_data = false;
  for (auto line : lines) {
    // In an event stream a field name without a colon has an empty value, so a bare "data" adds an
    // empty line.
    if (line == "data") {
      data.push_back({});
      has_data = true;
    } else if (line.starts_with("data:")) {
      auto value = line.substr(5);
      // Only one space belongs to the separator; a second one is part of the value.
      if (value.starts_with(' ')) value.remove_prefix(1);
      data.push_back(value);
      has_data = true;
    }
  }
  // A single data line makes the whole block an event-stream event, and its other fields are
  // ignored. A block with just "id: 7" goes to compact_event, which finds no known kind there and
  // returns none.
  return has_data ? event_stream_event(data) : compact_event(lines);
}

// Returns the events this piece completed, often none. On an error the events already cut are not
// returned and the pending bytes are not trimmed, so a further push would meet the same bytes
// again.
Result<std::vector<CloudChatStreamEvent>> push_chat_stream_bytes(ChatStreamBuffer& buffer, std::string_view piece) {
  using namespace chat_stream_detail;
  buffer.pending.append(piece);
  // Decided on all bytes held so far, and not looked at again once settled.
  if (buffer.framing == ChatFraming::Undecided) buffer.framing = decide_framing(buffer.pending);
  std::vector<CloudChatStreamEvent> events;
  Error failure("");
  auto& pending = buffer.pending;
  // Marks the end of what has been parsed. The bytes are erased once after the loops, since
  // erasing inside them would shift the text that the offsets and views refer to.
  std::size_t taken = 0;
  if (buffer.framing == ChatFraming::Compact) {
    for (;;) {
      std::size_t at = taken;
      while (at < pending.size() && !is_line_end(pending[at])) ++at;
      if (at == pending.size()) break;
      if (pending[at] == '\r' && at + 1 == pending.size()) break;
      const std::size_t end_length = pending[at] == '\r' && pending[at + 1] == '\n' ? 2 : 1;
      // The limit holds for each line, even when one piece brings the line complete.
      if (at - taken > kMaxChatStreamEvent) return fail(kOversizedChatEvent);
      const std::string_view line(pending.data() + taken, at - taken);
      if (!take_event(line, events, failure)) return std::unexpected(std::move(failure));
      taken = at + end_length;
    }
  } else if (buffer.framing == ChatFraming::EventStream) {
    for (;;) {
      std::size_t at = taken;
      bool cut = false;
      // Looks for two line ends in a row. In "data: a\n\n" the first is at 7 and the second at 8,
      // so the event is the 7 bytes before them and `taken` becomes 9.
      while (at < pending.size()) {
        if (!is_line_end(pending[at])) {
          ++at;
          continue;
        }
        // The first line end: LF, CR LF or CR; a CR that ends the buffer
        // may still be followed by a LF.
        if (pending[at] == '\r' && at + 1 == pending.size()) break;
        const std::size_t first = pending[at] == '\r' && pending[at + 1] == '\n' ? 2 : 1;
        const std::size_t next = at + first;
        // With one line end at the end of the buffer, only the next piece can show whether a blank
        // line or more of the event follows.
        if (next == pending.size()) break;
        if (!is_line_end(pending[next])) {
          // A single line end just separates two lines of the same event.
          at = next;
          continue;
        }
        // A CR that ends the buffer closes the event without waiting. If a LF comes next, it
        // becomes an empty first line of the following event, which the parser passes over.
        const std::size_t second =
            pending[next] == '\r' && next + 1 < pending.size() && pending[next + 1] == '\n' ? 2 : 1;
        if (at - taken > kMaxChatStreamEvent) return fail(kOversizedChatEvent);
        const std::string_view event(pending.data() + taken, at - taken);
        if (!take_event(event, events, failure)) return std::unexpected(std::move(failure));
        taken = next + second;
        cut = true;
        break;
      }
      if (!cut) break;
    }
  }
  pending.erase(0, taken);
  // What is left is an unfinished event or undecided bytes; the limit keeps a stream that never
  // ends an event from growing the buffer without bound.
  if (pending.size() > kMaxChatStreamEvent) return fail(kOversizedChatEvent);
  return events;
}

// Handles a last event that came without its closing line end. The whole remainder is parsed as
// one, so several compact lines fold into a single event. The buffer is emptied even if the parse
// fails.
Result<std::vector<CloudChatStreamEvent>> finish_chat_stream(ChatStreamBuffer& buffer) {
  using namespace chat_stream_detail;
  std::string rest = std::move(buffer.pending);
  buffer.pending.clear();
  std::vector<CloudChatStreamEvent> events;
  if (std::all_of(rest.begin(), rest.end(), is_ascii_space)) return events;
  Error failure("");
  if (!take_event(rest, events, failure)) return std::unexpected(std::move(failure));
  return events;
}

// Text accumulates, while the other fields are replaced only by an event that carries them, so a
// later text event doesn't wipe out an error or a finish reason.
void apply_chat_stream_event(CloudChatAnswer& answer, const CloudChatStreamEvent& event) {
  answer.text += event.text;
  if (event.chatGeneratedId) answer.chatGeneratedId = event.chatGeneratedId;
  if (event.finishReason) answer.finishReason = event.finishReason;
  if (event.error) answer.error = event.error;
  if (event.checkIn) answer.checkIn = event.checkIn;
}

// The length is counted after trimming: " a-1 " gives "quillory-workspace-chat-token:a-1".
Result<std::string> chat_request_token(std::string_view request_id) {
  const auto id = text::trim_white_space(request_id);
  const bool valid = !id.empty() && id.size() <= 128 && std::all_of(id.begin(), id.end(), [](char c) {
    return chat_stream_detail::is_alnum(c) || c == '-' || c == '_';
  });
  if (!valid) return fail("A valid Quillory chat request ID is required");
  return "quillory-workspace-chat-token:" + std::string(id);
}

// Checks the scope first and builds afterwards, so a refused scope yields an error and no partial
// object. "explicit", "filters" and "description" appear only when they have something to hold.
Result<nlohmann::json> build_chat_request_context(const CloudChatScope& scope) {
  using nlohmann::json;
  // The checked digits are what is sent: an id is never sent in a form
  // other than the one that was checked.
  std::vector<std::string> recordings, folders;
  for (const auto& id : scope.recordingIds)
    recordings.push_back(QL_TRY(ql::json::require_numeric_id(id, "chat recording ID")));
  for (const auto& id : scope.folderIds) folders.push_back(QL_TRY(ql::json::require_numeric_id(id, "chat folder ID")));
  const bool people = !scope.personIds.empty() || !scope.companyIds.empty();
  // People and companies must already have been turned into recording ids; a folder id beside them
  // is not enough.
  if (people && scope.recordingIds.empty())
    return fail("Person and company views must resolve to explicit recording IDs before chat");
  // A query filter can stand alone as the scope, but a time range, time window or boundary only
  // narrows one.
  if (!people && scope.recordingIds.empty() && scope.folderIds.empty() && !scope.queryFilter)
    return fail("Choose at least one recording or Collection before asking Quillory");
  json out = json::object();
  if (!scope.recordingIds.empty() || !scope.folderIds.empty()) {
    json explicit_ids = json::object();
    if (!recordings.empty()) explicit_ids["callIds"] = recordings;
    if (!folders.empty()) explicit_ids["folderIds"] = folders;
    out["explicit"] = std::move(explicit_ids);
  }
  json filters = json::object();
  if (scope.timeRange) filters["timeRange"] = {{"start", scope.timeRange->start}, {"end", scope.timeRange->end}};
  if (scope.timeWindowDays) filters["timeWindowDays"] = *scope.timeWindowDays;
  if (scope.boundary) {
    static constexpr std::string_view kBoundary[] = {"external", "internal", "all"};
    filters["boundary"] = std::string(kBoundary[static_cast<int>(*scope.boundary)]);
  }
  if (scope.queryFilter) {
    const auto& filter = *scope.queryFilter;
    // For a filter that isn't an object this is just a placeholder; the next test checks the shape
    // first and never dereferences it.
    const auto from = filter.is_object() ? filter.find("from") : filter.end();
    if (!filter.is_object() || from == filter.end() || !from->is_string())
      return fail("Chat query filter requires a source");
    const auto where = filter.find("where");
    if (where == filter.end() || !where->is_object()) return fail("Chat query filter requires an object predicate");
    // Only these two members are passed on; anything else in the filter is left out.
    filters["queryFilter"] = {{"from", *from}, {"where", *where}};
  }
  if (!filters.empty()) out["filters"] = std::move(filters);
  if (scope.description && !text::is_blank(*scope.description))
    out["description"] = std::string(text::trim_white_space(*scope.description));
  return out;
}

// Names a source only when the scope is exactly one recording or exactly one folder. One of each,
// or two recordings, gives none.
std::optional<nlohmann::json> chat_source_reference(const CloudChatScope& scope) {
  // Sent with a data scope already checked: the id is its digits.
  const auto digits = [](const std::string& id) { return std::string(text::trim_white_space(id)); };
  if (scope.recordingIds.size() == 1 && scope.folderIds.empty())
    return nlohmann::json{{"type", "call"}, {"callId", digits(scope.recordingIds.front())}};
  if (scope.recordingIds.empty() && scope.folderIds.size() == 1)
    return nlohmann::json{{"type", "folder"}, {"folderId", digits(scope.folderIds.front())}};
  return std::nullopt;
}

}  // namespace ql::workspace
