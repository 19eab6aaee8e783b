#pragma once
// The Parakeet model family (int8 ONNX exports: encoder, decoder, joiner and
// token list): the built-in catalogue and its records. This build runs no
// Parakeet engine; the models can still be installed and chosen.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/codec.hpp"

namespace ql::models {

// One file of a model, or the archive that carries all of them. `sha256`
// (lower-case hex) pins the file's content when known; it is not part of
// the front end's record.
struct ParakeetModelFile {
  std::string name;
  std::string url;
  std::uint64_t size_bytes = 0;
  std::optional<std::string> sha256;
  bool operator==(const ParakeetModelFile&) const = default;
};
inline auto json_declaration(std::type_identity<ParakeetModelFile>) {
  using namespace json::decl;
  return record<ParakeetModelFile>("ParakeetModelFile", field("name", &ParakeetModelFile::name),
                                   field("url", &ParakeetModelFile::url),
                                   field("sizeBytes", &ParakeetModelFile::size_bytes));
}

struct ParakeetModelInfo {
  std::string id;
  std::string name;
  std::string description;
  std::uint64_t size_mb = 0;
  std::string repo_id;
  std::optional<ParakeetModelFile> archive;
  std::vector<ParakeetModelFile> files;
  bool operator==(const ParakeetModelInfo&) const = default;
};
inline auto json_declaration(std::type_identity<ParakeetModelInfo>) {
  using namespace json::decl;
  return record<ParakeetModelInfo>(
      "ParakeetModelInfo", field("id", &ParakeetModelInfo::id), field("name", &ParakeetModelInfo::name),
      field("description", &ParakeetModelInfo::description), field("sizeMb", &ParakeetModelInfo::size_mb),
      field("repoId", &ParakeetModelInfo::repo_id), field("archive", &ParakeetModelInfo::archive, optional, omit_when_none),
      field("files", &ParakeetModelInfo::files));
}

// Where the Parakeet files come from: the release downloads' host, the
// model hub and the hub account that publishes the two repositories.
struct ParakeetModelHosts {
  std::string release_base = "https://github.com";
  std::string hub_base = "https://huggingface.co";
  std::string hub_owner = "csukuangfj";
};

// The three models, in their fixed order; built on every call.
std::vector<ParakeetModelInfo> parakeet_model_catalogue(const ParakeetModelHosts& hosts = {});
// The first model of `catalogue` whose id equals `id` exactly.
std::optional<ParakeetModelInfo> find_parakeet_model(const std::vector<ParakeetModelInfo>& catalogue,
                                                     std::string_view id);

// The completeness threshold of a file: size × 0.9 in double precision,
// truncated toward zero.
std::uint64_t parakeet_size_threshold(std::uint64_t size_bytes);

}  // namespace ql::models
