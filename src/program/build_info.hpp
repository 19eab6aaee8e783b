#pragma once
// When and as which version this program was built (set at configure time).

namespace ql::program {

extern const long long kBuildUnixTime;
extern const char* const kProgramVersion;

}  // namespace ql::program
