/*
 * Answers an empty catalogue and one fixed refusal, whatever configuration the engine constructor
 * is given.
 */
#include "models/diarization.hpp"

namespace ql::models {

std::vector<DiarizationModelInfo> diarization_model_catalogue() { return {}; }

Result<DiarizationEngine*> create_diarization_engine(DiarizationConfig) { return fail(kDiarizationNotBuilt); }

}  // namespace ql::models
