// The one copy of the insertion-order tree's classes, readers and serializer
// (see nlohmann.hpp).
#define QL_NLOHMANN_INSTANCES_UNIT
#include "core/nlohmann.hpp"

QL_NLOHMANN_TREE_INSTANCES(, basic_json<nlohmann::ordered_map>)
