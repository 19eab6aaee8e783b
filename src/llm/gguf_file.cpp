/*
 * Reads a GGUF header piece by piece and reports the first thing in it that is unsound.
 * HeaderReader knows how much of the file is left, so text lengths, array counts and entry counts
 * are compared with that rest before they are used. read_metadata takes the magic, the version,
 * the counts and the key-value entries; read_summary goes on from the same stream position into
 * the tensor list, while read_gguf_chat_info stops after the metadata. Failures travel as Problem
 * values until the public functions turn them into an error or a refusal reason.
 */
#include "llm/gguf_file.hpp"

#include <algorithm>
#include <array>
#include <expected>
#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace ql::llm {

namespace fs = std::filesystem;

namespace {

// The flag separates a file cut short from one with bad contents: gguf_runner_refusal leaves the
// first to the runner and reports the second by its text.
struct Problem {
  bool truncated = false;  // the file ended before the header did
  std::string text;
};

template <class T>
using Read = std::expected<T, Problem>;

Problem damaged(std::string text) { return {false, std::move(text)}; }

// These are the type codes stored in the file, so the order must not change: counting on from u8 =
// 0 makes string 8, array 9 and f64 12. The fixed underlying type lets an unknown code be cast
// first and rejected later.
enum class ValueType : std::uint32_t {
  u8 = 0, i8, u16, i16, u32, i32, f32, boolean, string, array, u64, i64, f64,
};

// Elements per block and bytes per block of the tensor element types.
struct TypeSize {
  std::uint32_t block = 0, bytes = 0;
};
// Indexed by the element type code of a tensor. A block of 0 marks a code without a known size,
// treated like a code past the table's end. With code 2, {32, 18}, 64 elements make 2 blocks and
// so 36 bytes.
constexpr std::array<TypeSize, 36> kTypeSizes = {{
    {1, 4},     {1, 2},     {32, 18},   {32, 20},  {0, 0},    {0, 0},     {32, 22},   {32, 24},  {32, 34},
    {32, 36},   {256, 84},  {256, 110}, {256, 144}, {256, 176}, {256, 210}, {256, 292}, {256, 66}, {256, 74},
    {256, 98},  {256, 50},  {32, 18},   {256, 110}, {256, 82}, {256, 136}, {1, 1},     {1, 2},    {1, 4},
    {1, 8},     {1, 8},     {256, 56},  {1, 2},     {0, 0},    {0, 0},     {0, 0},     {256, 54}, {256, 66},
}};

constexpr std::uint32_t kMaxDimensions = 4;
// Nested arrays deeper than this are not something a model carries.
constexpr int kMaxArrayDepth = 2;

// position_ never passes size_, because bytes and skip compare n with left() before they move;
// that keeps the subtraction in left() from wrapping. The stream is only borrowed: it must outlive
// the reader, and nothing else may move it in between.
class HeaderReader {
 public:
  HeaderReader(std::ifstream& in, std::uint64_t size) : in_(in), size_(size) {}
  std::uint64_t position() const { return position_; }
  std::uint64_t left() const { return size_ - position_; }

  Read<void> bytes(void* out, std::uint64_t n) {
    if (n > left()) return std::unexpected(Problem{true, "the file ends inside its header"});
    in_.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
    // The size said these bytes exist, so a short read is a reading failure and not a truncated
    // header.
    if (static_cast<std::uint64_t>(in_.gcount()) != n) return std::unexpected(damaged("it cannot be read"));
    position_ += n;
    return {};
  }
  Read<void> skip(std::uint64_t n) {
    // Seeking past the end of a file need not fail, so this comparison is what catches a length
    // beyond it.
    if (n > left()) return std::unexpected(Problem{true, "the file ends inside its header"});
    in_.seekg(static_cast<std::streamoff>(n), std::ios::cur);
    if (!in_) return std::unexpected(damaged("it cannot be read"));
    position_ += n;
    return {};
  }
  template <class T>
  Read<T> number() {
    T value{};
    if (auto got = bytes(&value, sizeof value); !got) return std::unexpected(got.error());
    return value;  // GGUF is little-endian, as is every machine this runs on
  }
  Read<std::string> text(std::uint64_t keep_up_to) {
    auto length = number<std::uint64_t>();
    if (!length) return std::unexpected(length.error());
    // Checked before the string is allocated, so a damaged length cannot ask for more memory than
    // the file has bytes.
    if (*length > left()) return std::unexpected(Problem{true, "the file ends inside its header"});
    if (*length > keep_up_to) {
      if (auto skipped = skip(*length); !skipped) return std::unexpected(skipped.error());
      return std::string();
    }
    std::string out(*length, '\0');
    if (auto got = bytes(out.data(), *length); !got) return std::unexpected(got.error());
    return out;
  }

 private:
  std::ifstream& in_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
};

// Gives 0 for a string, an array or an unknown code, which is how read_value tells scalars from
// the rest.
std::uint64_t scalar_size(ValueType type) {
  switch (type) {
    case ValueType::u8:
    case ValueType::i8:
    case ValueType::boolean: return 1;
    case ValueType::u16:
    case ValueType::i16: return 2;
    case ValueType::u32:
    case ValueType::i32:
    case ValueType::f32: return 4;
    case ValueType::u64:
    case ValueType::i64:
    case ValueType::f64: return 8;
    default: return 0;
  }
}

// A metadata value: an unsigned whole number when it is one (what the
// layer count and the alignment are read as), a text when it is one.
struct Value {
  // Stays empty for floats, negative numbers, texts and arrays.
  std::optional<std::uint64_t> whole;
  std::optional<std::string> text;
};

// A text value longer than `keep_up_to` bytes is read past and kept empty.
Read<Value> read_value(HeaderReader& r, std::uint32_t raw_type, int depth, std::uint64_t keep_up_to = 4096) {
  const auto type = static_cast<ValueType>(raw_type);
  Value out;
  if (type == ValueType::string) {
    auto text = r.text(keep_up_to);
    if (!text) return std::unexpected(text.error());
    out.text = std::move(*text);
    return out;
  }
  if (type == ValueType::array) {
    // The outermost value has depth 0, so an array and an array inside it are read and a third
    // level is refused, which also bounds the recursion.
    if (depth >= kMaxArrayDepth) return std::unexpected(damaged("its metadata nests arrays too deep"));
    auto element = r.number<std::uint32_t>();
    if (!element) return std::unexpected(element.error());
    auto count = r.number<std::uint64_t>();
    if (!count) return std::unexpected(count.error());
    const auto element_type = static_cast<ValueType>(*element);
    if (const auto size = scalar_size(element_type); size != 0) {
      // Dividing the bytes left keeps count * size below from overflowing. With 100 bytes left and
      // 8-byte elements, a count of 13 exceeds 100 / 8 = 12 and is refused.
      if (*count > r.left() / size) return std::unexpected(Problem{true, "the file ends inside its header"});
      if (auto skipped = r.skip(*count * size); !skipped) return std::unexpected(skipped.error());
      return out;
    }
    if (element_type != ValueType::string && element_type != ValueType::array)
      return std::unexpected(damaged(fmt::format("its metadata holds an unknown value type {}", *element)));
    // Each element takes at least its 8-byte length.
    if (*count > r.left() / 8) return std::unexpected(Problem{true, "the file ends inside its header"});
    // Elements are parsed only to get past them and check them; their values are dropped.
    for (std::uint64_t i = 0; i < *count; ++i)
      if (auto inner = read_value(r, *element, depth + 1); !inner) return std::unexpected(inner.error());
    return out;
  }
  const auto size = scalar_size(type);
  if (size == 0) return std::unexpected(damaged(fmt::format("its metadata holds an unknown value type {}", raw_type)));
  // Must start at zero, since a shorter type fills only the low bytes: a u16 of 5 leaves the other
  // six bytes 0 and reads as 5.
  std::uint64_t raw = 0;
  if (auto got = r.bytes(&raw, size); !got) return std::unexpected(got.error());
  const bool is_unsigned = type == ValueType::u8 || type == ValueType::u16 || type == ValueType::u32 ||
                           type == ValueType::u64 || type == ValueType::boolean;
  const bool is_signed = type == ValueType::i8 || type == ValueType::i16 || type == ValueType::i32 ||
                         type == ValueType::i64;
  if (is_unsigned) out.whole = raw;
  if (is_signed) {
    // Moves the type's sign bit up to bit 63 and back, filling the upper bits with it. The i8 byte
    // 0xFF is shifted by 56 and becomes -1, which leaves whole empty; 0x20 becomes 32.
    const int shift = static_cast<int>(64 - size * 8);
    const auto value = static_cast<std::int64_t>(raw << shift) >> shift;  // sign-extended
    if (value >= 0) out.whole = static_cast<std::uint64_t>(value);
  }
  return out;
}

// The header up to the tensors: the counts and the metadata the program
// reads (the rest is checked as it is read past).
struct Metadata {
  std::uint32_t version = 0;
  std::uint64_t tensors = 0;
  std::string architecture;
  std::uint64_t alignment = 32;
  std::optional<std::string> chat_template;
  // Every "*.block_count" and "*.context_length", until the architecture
  // says which one is the model's (UINT64_MAX when not a whole number).
  std::vector<std::pair<std::string, std::uint64_t>> wholes;
  // The first entry counts when a key is repeated, unlike architecture, where a later text
  // replaces an earlier one.
  std::optional<std::uint64_t> whole(std::string_view key) const {
    for (const auto& [name, value] : wholes)
      if (name == key) return value;
    return std::nullopt;
  }
};

// A chat template is kept whole up to this size; the model's other texts
// are short.
constexpr std::uint64_t kMaxChatTemplate = 1024 * 1024;

// Leaves the reader at the first tensor entry, which read_summary relies on. An unsound value is
// an error even under a key the program has no use for, since the next entry is found only by
// getting past this one.
Read<Metadata> read_metadata(HeaderReader& r) {
  std::array<char, 4> magic{};
  if (auto got = r.bytes(magic.data(), magic.size()); !got) return std::unexpected(got.error());
  if (std::string_view(magic.data(), magic.size()) != "GGUF") return std::unexpected(damaged("it is not a GGUF file"));
  Metadata meta;
  auto version = r.number<std::uint32_t>();
  if (!version) return std::unexpected(version.error());
  if (*version != 2 && *version != 3)
    return std::unexpected(damaged(fmt::format("its format version {} is not one the runner reads", *version)));
  meta.version = *version;
  auto tensors = r.number<std::uint64_t>();
  if (!tensors) return std::unexpected(tensors.error());
  auto entries = r.number<std::uint64_t>();
  if (!entries) return std::unexpected(entries.error());
  // Every metadata entry and tensor takes at least 12 bytes.
  if (*tensors > r.left() / 12 || *entries > r.left() / 12)
    return std::unexpected(damaged("its header counts more entries than the file can hold"));
  meta.tensors = *tensors;
  for (std::uint64_t i = 0; i < *entries; ++i) {
    // A key over 256 bytes comes back empty, matches no name below and is passed over with its
    // value.
    auto key = r.text(256);
    if (!key) return std::unexpected(key.error());
    auto type = r.number<std::uint32_t>();
    if (!type) return std::unexpected(type.error());
    const bool is_template = *key == "tokenizer.chat_template";
    auto value = read_value(r, *type, 0, is_template ? kMaxChatTemplate : 4096);
    if (!value) return std::unexpected(value.error());
    if (*key == "general.architecture" && value->text) meta.architecture = *value->text;
    // An over-long template arrives as an empty text, so it too leaves the template unset.
    if (is_template && value->text && !value->text->empty()) meta.chat_template = std::move(value->text);
    if (*key == "general.alignment") {
      // A power of two shares no bit with itself less one: 32 & 31 is 0, while 48 & 47 is 32 and
      // is refused. Zero would pass that test and is ruled out apart, because the alignment is
      // later a divisor.
      if (!value->whole || *value->whole == 0 || (*value->whole & (*value->whole - 1)) != 0 || *value->whole > 65536)
        return std::unexpected(damaged("its data alignment is not a power of two"));
      meta.alignment = *value->whole;
    }
    if (key->ends_with(".block_count") || key->ends_with(".context_length"))
      meta.wholes.emplace_back(*key, value->whole.value_or(UINT64_MAX));
  }
  return meta;
}

// The caller owns the stream and the reader, so both outlive this call and reading can go on where
// the metadata ended.
Read<Metadata> read_metadata(const fs::path& path, std::ifstream& in, std::optional<HeaderReader>& reader) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::unexpected(damaged("it cannot be read"));
  in.open(path, std::ios::binary);
  if (!in) return std::unexpected(damaged("it cannot be read"));
  reader.emplace(in, size);
  return read_metadata(*reader);
}

Read<GgufSummary> read_summary(const fs::path& path) {
  std::ifstream in;
  std::optional<HeaderReader> reader;
  auto meta = read_metadata(path, in, reader);
  if (!meta) return std::unexpected(meta.error());
  HeaderReader& r = *reader;
  const auto size = r.position() + r.left();
  if (meta->tensors == 0) return std::unexpected(damaged("it holds no tensors"));
  GgufSummary summary;
  summary.version = meta->version;
  summary.tensor_count = meta->tensors;
  summary.architecture = meta->architecture;
  const std::uint64_t alignment = meta->alignment;
  const auto* tensors = &meta->tensors;
  if (summary.architecture.empty()) return std::unexpected(damaged("it names no model architecture"));
  const auto block_count = meta->whole(summary.architecture + ".block_count");
  if (!block_count) return std::unexpected(damaged("it names no layer count"));
  // A layer count that was not a whole number was stored as UINT64_MAX, so the upper limit refuses
  // it here.
  if (*block_count == 0 || *block_count > kGgufMaxLayers)
    return std::unexpected(damaged(fmt::format("its layer count is {}", *block_count)));
  summary.block_count = *block_count;

  // Tensors are gathered first and placed afterwards: their offsets count from the data section,
  // whose start is known only once the last tensor entry has been read.
  struct Tensor {
    std::uint64_t offset = 0, bytes = 0;
    bool sized = false;
  };
  std::vector<Tensor> list;
  list.reserve(static_cast<std::size_t>(*tensors));
  for (std::uint64_t i = 0; i < *tensors; ++i) {
    auto name = r.text(0);
    if (!name) return std::unexpected(name.error());
    auto dims = r.number<std::uint32_t>();
    if (!dims) return std::unexpected(dims.error());
    if (*dims == 0 || *dims > kMaxDimensions)
      return std::unexpected(damaged(fmt::format("a tensor has {} dimensions", *dims)));
    std::uint64_t elements = 1;
    for (std::uint32_t d = 0; d < *dims; ++d) {
      auto extent = r.number<std::uint64_t>();
      if (!extent) return std::unexpected(extent.error());
      // A product that wraps past 64 bits would look like a small tensor, so it is refused along
      // with an extent of 0.
      if (*extent == 0 || __builtin_mul_overflow(elements, *extent, &elements))
        return std::unexpected(damaged("a tensor's size does not fit the file"));
    }
    auto type = r.number<std::uint32_t>();
    if (!type) return std::unexpected(type.error());
    auto offset = r.number<std::uint64_t>();
    if (!offset) return std::unexpected(offset.error());
    if (*offset % alignment != 0) return std::unexpected(damaged("a tensor's data is not aligned"));
    Tensor t{*offset, 0, false};
    if (*type < kTypeSizes.size() && kTypeSizes[*type].block != 0) {
      const auto& ts = kTypeSizes[*type];
      if (elements % ts.block != 0) return std::unexpected(damaged("a tensor does not fill its blocks"));
      if (__builtin_mul_overflow(elements / ts.block, std::uint64_t{ts.bytes}, &t.bytes))
        return std::unexpected(damaged("a tensor's size does not fit the file"));
      t.sized = true;
    }
    list.push_back(t);
  }
  // Rounds up to a multiple of the alignment: position 1000 with alignment 32 gives 1031 / 32 =
  // 32, so 1024, and position 1024 stays where it is.
  const std::uint64_t data_start = (r.position() + alignment - 1) / alignment * alignment;
  for (const auto& t : list) {
    // Holds the tensor's start first, then its end. A sized tensor may finish exactly at the
    // file's size; one of unknown size has 0 bytes here and must start before it.
    std::uint64_t end = 0;
    if (__builtin_add_overflow(data_start, t.offset, &end) || __builtin_add_overflow(end, t.bytes, &end) ||
        end > size || (!t.sized && end >= size))
      return std::unexpected(Problem{true, "its tensor data runs past the end of the file"});
    // Offsets may come in any order, so the farthest end is kept, not the last one.
    summary.data_end = std::max(summary.data_end, end);
  }
  return summary;
}

}  // namespace

Result<GgufSummary> read_gguf_summary(const fs::path& path) {
  auto summary = read_summary(path);
  if (!summary) return fail(std::move(summary.error().text));
  return std::move(*summary);
}

std::optional<std::string> gguf_runner_refusal(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  // The test below compares the error's exact words, so those two sentences must keep the same
  // wording where HeaderReader and read_metadata build them.
  auto summary = read_summary(path);
  if (summary) return std::nullopt;
  // Not a GGUF file at all, or one cut short: the runner says so itself.
  if (summary.error().truncated || summary.error().text == "it is not a GGUF file" ||
      summary.error().text == "it cannot be read")
    return std::nullopt;
  return std::move(summary.error().text);
}

}  // namespace ql::llm

namespace ql::llm {

// An absent architecture, context length or template leaves its field empty and is no error, and a
// tensor count of 0 passes here though read_summary refuses it.
Result<GgufChatInfo> read_gguf_chat_info(const fs::path& path) {
  std::ifstream in;
  std::optional<HeaderReader> reader;
  auto meta = read_metadata(path, in, reader);
  if (!meta) return fail(fmt::format("The model file cannot be read: {}", meta.error().text));
  GgufChatInfo info;
  if (!meta->architecture.empty()) {
    info.architecture = meta->architecture;
    const auto length = meta->whole(meta->architecture + ".context_length");
    // Zero, a length past 32 bits and the UINT64_MAX kept for a value that was not a whole number
    // all leave the context length unset.
    if (length && *length > 0 && *length <= UINT32_MAX) info.context_length = static_cast<std::uint32_t>(*length);
  }
  info.chat_template = std::move(meta->chat_template);
  return info;
}

}  // namespace ql::llm
