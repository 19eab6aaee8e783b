/*
 * Walks the key-value section of a GGUF file once and keeps the architecture, the chat template
 * and the context length. Reader checks reads and skips against the bytes left, and skip_value
 * steps over unwanted values so that the next key can be found. Context lengths are collected
 * under their full keys and matched to the architecture after the walk, since the entries may come
 * in any order. The helpers report failure as false, which read_gguf_chat_info turns into an error
 * text.
 */
#include "llm/gguf_metadata.hpp"

#include <fmt/format.h>

#include <fstream>
#include <map>

namespace ql::llm {
namespace {

// A key, or a text value the program keeps; longer texts are skipped.
constexpr std::uint64_t kMaxKeyBytes = 64 * 1024;
constexpr std::uint64_t kMaxKeptText = 1024 * 1024;
constexpr std::uint64_t kMaxKeys = 1'000'000;

enum GgufType : std::uint32_t {
  U8 = 0, I8 = 1, U16 = 2, I16 = 3, U32 = 4, I32 = 5, F32 = 6, Bool = 7, String = 8, Array = 9, U64 = 10, I64 = 11,
  F64 = 12,
};

// Gives 0 for a type without a fixed size, which skip_value then handles apart or refuses.
std::uint64_t scalar_size(std::uint32_t type) {
  switch (type) {
    case U8: case I8: case Bool: return 1;
    case U16: case I16: return 2;
    case U32: case I32: case F32: return 4;
    case U64: case I64: case F64: return 8;
    default: return 0;
  }
}

// at_ moves only after a read or seek has worked and never passes size_, so size_ - at_ cannot
// wrap. The stream is borrowed and must outlive the reader.
class Reader {
 public:
  Reader(std::ifstream& in, std::uint64_t size) : in_(in), size_(size) {}

  bool read(void* out, std::uint64_t n) {
    if (n > size_ - at_) return false;
    in_.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
    if (!in_) return false;
    at_ += n;
    return true;
  }
  bool skip(std::uint64_t n) {
    if (n > size_ - at_) return false;
    in_.seekg(static_cast<std::streamoff>(n), std::ios::cur);
    if (!in_) return false;
    at_ += n;
    return true;
  }
  template <class T>
  bool value(T& out) {
    return read(&out, sizeof out);
  }
  // A text of at most `keep` bytes, or (longer) skipped and left empty.
  bool text(std::string& out, std::uint64_t keep, bool& kept) {
    std::uint64_t n = 0;
    if (!value(n)) return false;
    // Decided before the resize, so a damaged length allocates at most keep bytes.
    kept = n <= keep;
    if (!kept) return skip(n);
    out.resize(n);
    return read(out.data(), n);
  }

 private:
  std::ifstream& in_;
  std::uint64_t size_;
  std::uint64_t at_ = 0;
};

// Skips one value of `type` (arrays of texts one text at a time).
bool skip_value(Reader& r, std::uint32_t type, int depth = 0) {
  if (const auto n = scalar_size(type)) return r.skip(n);
  if (type == String) {
    std::uint64_t n = 0;
    return r.value(n) && r.skip(n);
  }
  if (type != Array || depth > 0) return false;
  std::uint32_t element = 0;
  std::uint64_t count = 0;
  if (!r.value(element) || !r.value(count)) return false;
  // The division keeps count * n from wrapping into a short skip: with n = 8, a count of 2^61
  // would come out as 0. Arrays inside arrays fail on the line after this.
  if (const auto n = scalar_size(element)) return count <= UINT64_MAX / n && r.skip(count * n);
  if (element != String) return false;
  // Each text uses up at least its 8-byte length, so a count that is too large ends in a failed
  // read at the end of the file.
  for (std::uint64_t i = 0; i < count; ++i)
    if (!skip_value(r, String, depth + 1)) return false;
  return true;
}

}  // namespace

Result<GgufChatInfo> read_gguf_chat_info(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return fail(fmt::format("Cannot read the model file: {}", ec.message()));
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("Cannot open the model file");
  Reader r(in, size);
  char magic[4] = {};
  std::uint32_t version = 0;
  std::uint64_t tensors = 0, keys = 0;
  if (!r.read(magic, 4) || std::string_view(magic, 4) != "GGUF") return fail("The model file is not a GGUF file");
  if (!r.value(version) || (version != 2 && version != 3))
    return fail(fmt::format("The model file has GGUF version {}, not 2 or 3", version));
  if (!r.value(tensors) || !r.value(keys) || keys > kMaxKeys) return fail("The model file's header is damaged");

  GgufChatInfo info;
  std::map<std::string, std::uint32_t> lengths;  // every "*.context_length", by key
  for (std::uint64_t k = 0; k < keys; ++k) {
    std::string key;
    bool kept = false;
    std::uint32_t type = 0;
    if (!r.text(key, kMaxKeyBytes, kept) || !kept || !r.value(type))
      return fail("The model file's metadata is damaged");
    if (type == String && (key == "general.architecture" || key == "tokenizer.chat_template")) {
      std::string text;
      if (!r.text(text, kMaxKeptText, kept)) return fail("The model file's metadata is damaged");
      // A text over the cap has been skipped and leaves its field as it was, without an error.
      if (kept) (key == "general.architecture" ? info.architecture : info.chat_template) = std::move(text);
      continue;
    }
    if (key.ends_with(".context_length") && (type == U32 || type == U64 || type == I32)) {
      std::uint64_t n = 0;
      if (type == U64) {
        if (!r.value(n)) return fail("The model file's metadata is damaged");
      } else {
        std::uint32_t n32 = 0;
        if (!r.value(n32)) return fail("The model file's metadata is damaged");
        n = n32;
      }
      // Zero or a U64 past 32 bits is dropped without an error, and the walk goes on.
      if (n > 0 && n <= UINT32_MAX) lengths[key] = static_cast<std::uint32_t>(n);
      continue;
    }
    // Known keys with an unexpected type come here too and leave their field unset.
    if (!skip_value(r, type)) return fail("The model file's metadata is damaged");
  }
  if (info.architecture)
    if (auto found = lengths.find(*info.architecture + ".context_length"); found != lengths.end())
      info.context_length = found->second;
  return info;
}

}  // namespace ql::llm
