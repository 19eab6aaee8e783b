/*
 * Turns a set of host addresses into the catalogue records that the download code fetches from and
 * the manager measures files against. One model is described as an archive whose member files
 * carry sizes but no address; the other two are described file by file, each file with its own
 * address. Lookup and the size threshold work on the records alone and touch neither disk nor
 * network.
 */
#include "models/parakeet_catalogue.hpp"

#include <fmt/format.h>

namespace ql::models {

namespace {

// The order is shared with the size arrays below: sizes[i] belongs to kFileNames[i], so moving a
// name means moving its size in each model as well.
constexpr const char* kFileNames[] = {"encoder.int8.onnx", "decoder.int8.onnx", "joiner.int8.onnx", "tokens.txt"};

// An empty prefix gives files without an address: they come out of an archive, and their sizes
// serve the completeness check.
std::vector<ParakeetModelFile> four_files(const std::string& url_prefix, std::array<std::uint64_t, 4> sizes) {
  std::vector<ParakeetModelFile> files;
  for (std::size_t i = 0; i < 4; ++i)
    files.push_back({kFileNames[i], url_prefix.empty() ? std::string() : url_prefix + kFileNames[i], sizes[i], {}});
  return files;
}

ParakeetModelInfo hub_model(const ParakeetModelHosts& hosts, const char* id, const char* name, const char* description,
                            std::uint64_t size_mb, const char* repository, std::array<std::uint64_t, 4> sizes) {
  // Owner and repository form both the record's repo_id and the middle of each address:
  // base/owner/repository/resolve/main/encoder.int8.onnx.
  const std::string repo_id = fmt::format("{}/{}", hosts.hub_owner, repository);
  return {id,      name, description, size_mb, repo_id, std::nullopt,
          four_files(fmt::format("{}/{}/resolve/main/", hosts.hub_base, repo_id), sizes)};
}

}  // namespace

std::vector<ParakeetModelInfo> parakeet_model_catalogue(const ParakeetModelHosts& hosts) {
  const std::string archive_name = "sherpa-onnx-nemo-parakeet-unified-en-0.6b-int8-non-streaming.tar.bz2";
  ParakeetModelInfo unified{
      "parakeet-unified-en-0.6b-int8-non-streaming",
      "Parakeet Unified EN 0.6B (English)",
      "Newest English-only Parakeet desktop model from NVIDIA, exported by sherpa-onnx v1.13.0. Use this for English "
      "when available; ~501MB download, ~633MB installed.",
      633,
      "k2-fsa/sherpa-onnx/asr-models",
      ParakeetModelFile{archive_name,
                        fmt::format("{}/k2-fsa/sherpa-onnx/releases/download/asr-models/{}", hosts.release_base,
                                    archive_name),
                        501'350'460,
                        {}},
      four_files("", {624'000'000, 6'900'000, 1'700'000, 8'700})};
  return {
      std::move(unified),
      hub_model(hosts, "parakeet-tdt-0.6b-v2-int8", "Parakeet TDT 0.6B v2 (English)",
                "Previous English-only desktop Parakeet model. Keep installed if you already use it; Unified EN is the "
                "newer English option.",
                660, "sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8", {652'000'000, 7'260'000, 1'740'000, 9'380}),
      hub_model(hosts, "parakeet-tdt-0.6b-v3-int8", "Parakeet TDT 0.6B v3 (Multilingual)",
                "Multilingual Parakeet for non-English transcription. Supports 25 European languages, ~671MB (int8 "
                "quantized)",
                671, "sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8", {652'184'281, 11'845'275, 6'355'277, 93'939}),
  };
}

std::optional<ParakeetModelInfo> find_parakeet_model(const std::vector<ParakeetModelInfo>& catalogue,
                                                     std::string_view id) {
  for (const auto& m : catalogue)
    if (m.id == id) return m;
  return std::nullopt;
}

// 93'939 bytes give 84'545.1 and so a threshold of 84'545; a size of zero gives zero, which an
// empty file meets.
std::uint64_t parakeet_size_threshold(std::uint64_t size_bytes) {
  return static_cast<std::uint64_t>(static_cast<double>(size_bytes) * 0.9);
}

}  // namespace ql::models
