#pragma once
// Speaker diarization is a build-time option of the recorder, and this build
// is made without it: the diarization settings answer as a system without
// the feature (nothing available, empty lists, changes refused), and the
// engine constructor always fails. Nothing here reads or writes a file, a
// setting or the network.

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "json/codec.hpp"

namespace ql::models {

inline constexpr const char* kDiarizationNotEnabled = "Diarization feature not enabled";
// The longer refusal: the short one and the build option that would enable it.
inline constexpr const char* kDiarizationNotBuilt =
    "Diarization feature not enabled. This build was made without the diarization build option.";

// A diarization model catalogue's entry (members in this order); this
// build's catalogue is empty.
struct DiarizationModelInfo {
  std::string id;
  std::string name;
  std::string description;
  std::uint64_t size_mb = 0;
  bool operator==(const DiarizationModelInfo&) const = default;
};
inline auto json_declaration(std::type_identity<DiarizationModelInfo>) {
  using namespace json::decl;
  return record<DiarizationModelInfo>("DiarizationModelInfo", field("id", &DiarizationModelInfo::id),
                                      field("name", &DiarizationModelInfo::name),
                                      field("description", &DiarizationModelInfo::description),
                                      field("size_mb", &DiarizationModelInfo::size_mb));
}

std::vector<DiarizationModelInfo> diarization_model_catalogue();

// What an engine would be built from; unused in this build.
struct DiarizationConfig {
  std::string model_dir;
};
class DiarizationEngine;

// Always fails with kDiarizationNotBuilt.
Result<DiarizationEngine*> create_diarization_engine(DiarizationConfig config);

}  // namespace ql::models
