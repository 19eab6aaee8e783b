// JSON reader figures:
//  - reading a 10 MB transcript reply straight from text into records
//    (MB/s and peak heap), beside nlohmann::json::parse of the same text
//    into a tree, and beside our own text-to-tree parse;
//  - decoding one live result of 50 words (microseconds per message), the
//    way the live path does it (parse to a tree, read the word list) and
//    straight from text into a record.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "json/codec.hpp"

namespace {
// Generates two JSON texts in memory, a large transcript reply and a small live message, and
// decodes each in three ways, timing them all. The structs and their json_declaration overloads
// tell the reader which keys fill which members, so they have to agree with the text the two
// generators write. Replaced global operator new and delete keep the two counters below, which
// peak_heap reads around one call. main decodes the reply once as a check before measuring it,
// then prints speeds, heap peaks and microseconds per message.
std::atomic<std::size_t> g_live{0};
// High-water mark of g_live. operator new only raises it; peak_heap sets it back to the current
// level before a measurement.
std::atomic<std::size_t> g_peak{0};
}  // namespace

// Puts a 16-byte header before each block to hold the requested size, so operator delete can
// subtract the same amount. Sixteen bytes rather than sizeof(std::size_t) keep the returned
// pointer as aligned as malloc's on the usual 64-bit platforms. The header itself is not counted.
void* operator new(std::size_t n) {
  std::size_t* p = static_cast<std::size_t*>(std::malloc(n + 16));
  if (!p) throw std::bad_alloc();
  *p = n;
  // fetch_add returns the value before the addition, hence the second + n to get the level this
  // allocation reached.
  std::size_t now = g_live.fetch_add(n) + n;
  std::size_t peak = g_peak.load();
  // A failed exchange reloads peak, so the loop ends either when this thread has stored its level
  // or when another has stored one at least as high.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return reinterpret_cast<char*>(p) + 16;
}
void operator delete(void* q) noexcept {
  if (!q) return;
  // Steps back over the header to the address malloc returned; the offset must equal the one in
  // operator new.
  auto* p = reinterpret_cast<std::size_t*>(static_cast<char*>(q) - 16);
  g_live.fetch_sub(*p);
  std::free(p);
}
// The size argument is ignored because the header already holds the size.
void operator delete(void* q, std::size_t) noexcept { operator delete(q); }

namespace bench {

struct Entry {
  std::string recordingId;
  double startSec = 0;
  double endSec = 0;
  std::int32_t speaker = 0;
  std::string text;
};
// The empty tag argument only carries the type: it selects the overload and lets
// argument-dependent lookup find it in this namespace.
inline auto json_declaration(std::type_identity<Entry>) {
  using namespace ql::json::decl;
  return record<Entry>("RawTranscriptEntry", field("recordingId", &Entry::recordingId),
                       field("startSec", &Entry::startSec), field("endSec", &Entry::endSec),
                       field("speaker", &Entry::speaker), field("text", &Entry::text));
}
struct Reply {
  std::string type;
  std::string recordingId;
  std::vector<Entry> utterances;
  std::vector<Entry> monologues;
};
inline auto json_declaration(std::type_identity<Reply>) {
  using namespace ql::json::decl;
  return record<Reply>("RawTranscriptResponse", field("type", &Reply::type),
                       field("recordingId", &Reply::recordingId), field("utterances", &Reply::utterances, defaulted),
                       field("monologues", &Reply::monologues, defaulted));
}
struct Word {
  std::string word;
  std::optional<std::string> punctuated_word;
  double start = 0, end = 0, confidence = 0;
  std::optional<std::uint32_t> speaker;
};
// Two members are optional, but only punctuated_word is marked defaulted. live_result writes both
// keys for every word.
inline auto json_declaration(std::type_identity<Word>) {
  using namespace ql::json::decl;
  return record<Word>("WordResult", field("word", &Word::word),
                      field("punctuated_word", &Word::punctuated_word, defaulted), field("start", &Word::start),
                      field("end", &Word::end), field("confidence", &Word::confidence),
                      field("speaker", &Word::speaker));
}
struct Alternative {
  std::string transcript;
  double confidence = 0;
  std::vector<Word> words;
};
inline auto json_declaration(std::type_identity<Alternative>) {
  using namespace ql::json::decl;
  return record<Alternative>("Alternative", field("transcript", &Alternative::transcript),
                             field("confidence", &Alternative::confidence),
                             field("words", &Alternative::words, defaulted));
}
struct Channel {
  std::vector<Alternative> alternatives;
};
inline auto json_declaration(std::type_identity<Channel>) {
  return ql::json::decl::record<Channel>("Channel", ql::json::decl::field("alternatives", &Channel::alternatives));
}
struct LiveResult {
  Channel channel;
  bool is_final = false;
};
inline auto json_declaration(std::type_identity<LiveResult>) {
  using namespace ql::json::decl;
  return record<LiveResult>("LiveResult", field("channel", &LiveResult::channel),
                            field("is_final", &LiveResult::is_final, defaulted));
}

const char* kWords[] = {"the", "quarterly", "numbers", "look", "good", "but", "we", "should", "revisit",
                        "hiring", "plan", "before", "Friday", "okay", "\"quoted\"", "naïve", "café", "so"};

// Adds whole utterances until the text reaches target_bytes, so the result overshoots by up to one
// entry plus the closing text. The fixed seed makes the text the same on every run.
std::string transcript_reply(std::size_t target_bytes) {
  std::string out = R"({"type":"utterance","recordingId":"rec_8f2c1a","utterances":[)";
  std::size_t i = 0;
  unsigned seed = 7;
  // Unsigned arithmetic wraps around by definition, which this generator relies on.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  while (out.size() < target_bytes) {
    if (i) out += ',';
    std::string text;
    // Gives 8 to 37 words per utterance.
    int n = 8 + static_cast<int>(next() % 30);
    for (int k = 0; k < n; ++k) {
      if (k) text += ' ';
      text += kWords[next() % (sizeof kWords / sizeof *kWords)];
    }
    std::string escaped;
    for (char c : text) {
      // Quotes are the only characters in kWords that JSON requires escaping; a word with a
      // backslash or control character would need handling here too.
      if (c == '"') escaped += "\\\"";
      else escaped += c;
    }
    // Entry number 2 starts at 8.500 and ends at 12.400. The confidence key has no member in
    // Entry, so the reader also meets a key it has no place for.
    out += fmt::format(R"({{"recordingId":"rec_8f2c1a","startSec":{:.3f},"endSec":{:.3f},"speaker":{},"text":"{}","confidence":0.93}})",
                       i * 4.25, i * 4.25 + 3.9, next() % 4, escaped);
    ++i;
  }
  out += R"(],"monologues":[]})";
  return out;
}

std::string live_result(int words) {
  std::string w;
  std::string transcript;
  for (int i = 0; i < words; ++i) {
    // Words go into the JSON unescaped here, so the index stops at the first 14; the next one, at
    // index 14, contains quotes and would break the text.
    const char* word = kWords[i % 14];
    if (i) {
      w += ',';
      transcript += ' ';
    }
    transcript += word;
    // The digit i % 10 is appended to 0.9: word 13 gets confidence 0.93, start 4.03 and end 4.31.
    w += fmt::format(R"({{"word":"{}","start":{:.2f},"end":{:.2f},"confidence":0.9{},"speaker":{},"punctuated_word":"{}"}})",
                     word, i * 0.31, i * 0.31 + 0.28, i % 10, i % 2, word);
  }
  return fmt::format(
      R"({{"type":"Results","channel_index":[0,1],"duration":15.5,"start":120.25,"is_final":true,"speech_final":false,"channel":{{"alternatives":[{{"transcript":"{}","confidence":0.97,"words":[{}]}}]}},"metadata":{{"request_id":"4e0c","model_info":{{"name":"general","version":"2024-01-26"}}}}}})",
      transcript, w);
}

// Keeps the fastest run, the one least disturbed by other load. Results are locals of f, so
// freeing them is timed as well. With runs at 0 it returns 1e100.
template <class F>
double best_seconds(int runs, F f) {
  double best = 1e100;
  for (int r = 0; r < runs; ++r) {
    auto a = std::chrono::steady_clock::now();
    f();
    auto b = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(b - a).count());
  }
  return best;
}

// Counts only what f adds: with 10 MB live before and a high of 35 MB during the call, it returns
// 25 MB. The peak starts at base and never falls during f, so the subtraction cannot wrap.
template <class F>
std::size_t peak_heap(F f) {
  std::size_t base = g_live.load();
  g_peak.store(base);
  f();
  return g_peak.load() - base;
}

}  // namespace bench

int main() {
  using namespace bench;
  const std::string reply = transcript_reply(10u << 20);
  const double mb = static_cast<double>(reply.size()) / 1e6;
  std::size_t entries = 0;
  {
    // The timed lambdas below discard their results, so a failed read has to be caught here. The
    // block frees these records before measuring starts.
    auto r = ql::json::read<Reply>(reply);
    if (!r) {
      std::printf("read failed: %s\n", r.error().message.c_str());
      return 1;
    }
    entries = r->utterances.size();
  }
  std::printf("transcript reply: %.2f MB, %zu lines\n", mb, entries);

  double t_records = best_seconds(5, [&] { auto r = ql::json::read<Reply>(reply); });
  std::size_t m_records = peak_heap([&] { auto r = ql::json::read<Reply>(reply); });
  double t_nlohmann = best_seconds(5, [&] { auto v = nlohmann::json::parse(reply); });
  std::size_t m_nlohmann = peak_heap([&] { auto v = nlohmann::json::parse(reply); });
  double t_tree = best_seconds(5, [&] { auto v = ql::json::parse(reply); });
  std::size_t m_tree = peak_heap([&] { auto v = ql::json::parse(reply); });

  std::printf("  ql::json::read<RawTranscriptResponse> (text -> records): %8.1f MB/s, peak heap %7.1f MB\n",
              mb / t_records, m_records / 1e6);
  std::printf("  nlohmann::json::parse (text -> tree):                    %8.1f MB/s, peak heap %7.1f MB\n",
              mb / t_nlohmann, m_nlohmann / 1e6);
  std::printf("  ql::json::parse (text -> tree):                          %8.1f MB/s, peak heap %7.1f MB\n",
              mb / t_tree, m_tree / 1e6);
  // Above 1 in speed means the records path is faster; below 1 in heap means it needs less memory.
  std::printf("  ratio records/nlohmann: speed %.2fx, peak heap %.2fx\n", t_nlohmann / t_records,
              static_cast<double>(m_records) / static_cast<double>(m_nlohmann));

  const std::string message = live_result(50);
  constexpr int kMessages = 20000;
  double t_live = best_seconds(3, [&] {
    for (int i = 0; i < kMessages; ++i) {
      auto tree = ql::json::parse(message);
      // Refers into the tree, which must therefore outlive the from_value call.
      const auto& words = (*tree)["channel"]["alternatives"][0]["words"];
      auto list = ql::json::from_value<std::vector<Word>>(words);
      // A wrong word count ends the program, so no figure is printed for a decode that lost words.
      if (!list || list->size() != 50) std::abort();
    }
  });
  // Uses the same from_value step as the loop before, so the two figures differ by the parser
  // alone.
  double t_live_nl = best_seconds(3, [&] {
    for (int i = 0; i < kMessages; ++i) {
      auto tree = nlohmann::json::parse(message);
      const auto& words = tree["channel"]["alternatives"][0]["words"];
      auto list = ql::json::from_value<std::vector<Word>>(words);
      if (!list || list->size() != 50) std::abort();
    }
  });
  // Fills the transcript, confidence and is_final too, not just the word list.
  double t_live_text = best_seconds(3, [&] {
    for (int i = 0; i < kMessages; ++i) {
      auto r = ql::json::read<LiveResult>(message);
      if (!r || r->channel.alternatives[0].words.size() != 50) std::abort();
    }
  });
  std::printf("live result, 50 words (%zu bytes):\n", message.size());
  // Each time covers 20000 messages: 0.5 s would print as 25.00 us.
  std::printf("  parse to tree + word list from tree:          %6.2f us/message\n", t_live / kMessages * 1e6);
  std::printf("  nlohmann parse + word list from tree:         %6.2f us/message\n", t_live_nl / kMessages * 1e6);
  std::printf("  straight from text into a record:             %6.2f us/message\n", t_live_text / kMessages * 1e6);
  return 0;
}
