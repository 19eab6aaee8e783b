/*
 * Turns the runner's output bytes into display text in two separate steps, and a failed run into
 * one sentence. Decoding keeps its only state in the caller's `pending` string: each read goes
 * through `decode_utf8_incremental`, and one `flush_utf8_pending` after the last read releases
 * what is left. Cleaning holds no state, so a streaming caller has to say itself whether a piece
 * starts a line.
 */
#include "llm/runner_output.hpp"

#include <array>
#include <initializer_list>
#include <cctype>
#include <algorithm>


namespace ql::llm {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The patterns removed wherever they occur, one after the other.
constexpr std::array<std::string_view, 15> kRemoved{
    "\x1b[0m",           "[0m",          "<|begin_of_text|>", "<|end_of_text|>",
    "<|start_header_id|>", "<|end_header_id|>", "<|start_text|>",   "<|end_text|>",
    "<|eot_id|>",        "<|finetune_right_pad_id|>", "<|step_id|>", "<|im_start|>",
    "<|im_end|>",        "</s>",         "<|end|>"};

constexpr std::array<std::string_view, 3> kRoleLabels{"assistant", "user", "system"};

void remove_all(std::string& text, std::string_view pattern) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(pattern, at)) != std::string::npos; at = hit + pattern.size())
    out.append(text, at, hit - at);
  // `at` is still 0 only when there was no hit, since a hit moves it past its non-empty pattern.
  if (at == 0) return;
  out.append(text, at, std::string::npos);
  text = std::move(out);
}

// The length of the role label at `at` (with its colon), or 0.
std::size_t label_at(std::string_view text, std::size_t at, bool ends_text) {
  for (auto word : kRoleLabels) {
    if (text.substr(at, word.size()) != word) continue;
    const std::size_t end = at + word.size();
    if (end == text.size()) return ends_text ? word.size() : 0;
    // The colon goes with the label, a line break stays: "user: hi" gives 5 and leaves " hi",
    // while "user" before a line feed gives 4 and leaves the line feed.
    if (text[end] == ':') return word.size() + 1;
    if (text[end] == '\n' || text[end] == '\r') return word.size();
  }
  return 0;
}

std::string clean(std::string_view input, bool starts_line, bool ends_text) {
  std::string text(input);
  // Patterns go before labels, because tokens can wrap a role:
  // "<|start_header_id|>assistant<|end_header_id|>" must shrink to "assistant" before the word can
  // stand at a line start. Within the list the escape form precedes the bare "[0m", which would
  // otherwise leave a lone ESC behind.
  for (auto pattern : kRemoved) remove_all(text, pattern);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Looks at the previous character of `text`, not of `out`: after "user:" is skipped that
    // character is ':', so in "user:system:" the second label stays.
    const bool line_start = i == 0 ? starts_line : text[i - 1] == '\n';
    if (line_start)
      if (const std::size_t n = label_at(text, i, ends_text)) {
        i += n;
        continue;
      }
    out += text[i++];
  }
  return out;
}

// Appends `bytes`, each invalid sequence as one U+FFFD; returns how many
// bytes at the end form an incomplete character (not appended).
std::size_t append_valid(std::string& out, std::string_view bytes, bool keep_incomplete_tail) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t need = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (need == 1) {
      out += bytes[i++];
      continue;
    }
    if (need == 0 || lead == 0xC0 || lead == 0xC1 || lead > 0xF4) {
      out += kReplacement;
      ++i;
      continue;
    }
    // How many continuation bytes follow, within the allowed ranges.
    std::size_t have = 1;
    for (; have < need && i + have < bytes.size(); ++have) {
      const auto c = static_cast<unsigned char>(bytes[i + have]);
      unsigned char low = 0x80, high = 0xBF;
      // Only the second byte has narrower ranges: they shut out overlong forms (E0, F0),
      // surrogates (ED) and values beyond U+10FFFF (F4).
      if (have == 1) {
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
      }
      if (c < low || c > high) break;
    }
    if (have == need) {
      out.append(bytes.substr(i, need));
      i += need;
    } else if (i + have == bytes.size() && keep_incomplete_tail) {
      return bytes.size() - i;  // the rest may come with the next read
    } else {
      out += kReplacement;  // the valid prefix of a broken sequence counts once
      // Skips just the bytes that matched, so the one that broke the sequence is read afresh: E2
      // 82 41 gives U+FFFD and then "A".
      i += have;
    }
  }
  return 0;
}

}  // namespace

std::string decode_utf8_incremental(std::string_view bytes, std::string& pending) {
  std::string data = std::move(pending);
  pending.clear();
  data.append(bytes);
  std::string out;
  out.reserve(data.size());
  const std::size_t tail = append_valid(out, data, true);
  // At most three bytes wait here: after E2 82, a next read that starts with AC completes the euro
  // sign.
  if (tail > 0) pending.assign(data, data.size() - tail, tail);
  return out;
}

std::string flush_utf8_pending(std::string& pending) {
  std::string out;
  if (pending.empty()) return out;
  append_valid(out, pending, false);
  pending.clear();
  return out;
}

std::string clean_llama_output(std::string_view text) { return clean(text, true, true); }

std::string clean_llama_piece(std::string_view piece, bool starts_line) { return clean(piece, starts_line, false); }

std::string runner_failure_text(std::string_view status_text, std::string_view error_output) {
  const auto says = [&](std::initializer_list<std::string_view> words) {
    for (auto word : words) {
      // Only the error output is lower-cased, so the phrases passed in must be lower case already.
      const auto hit = std::search(error_output.begin(), error_output.end(), word.begin(), word.end(),
                                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
      if (hit != error_output.end()) return true;
    }
    return false;
  };
  std::string what;
  // The error output is asked before the status, as it tells more: "signal: 6 (SIGABRT)" with
  // "bad_alloc" in the output is reported as a lack of memory.
  if (says({"out of memory", "failed to allocate", "cannot allocate", "bad_alloc"}))
    what = "Local AI ran out of memory; close other programs or choose a smaller model";
  else if (says({"failed to load model", "error loading model", "unable to load model", "failed to read"}))
    what = "Local AI could not load the model file; download it again or choose another model";
  else if (status_text.starts_with("signal"))
    what = "Local AI stopped unexpectedly";
  else
    what = "Local AI failed";
  return std::string(what) + " (llama-run " + std::string(status_text) + "); the log has the details.";
}

}  // namespace ql::llm
