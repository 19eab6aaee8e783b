// The one copy of the sorted-key tree's classes, readers and serializer that
// every other unit links against (see nlohmann.hpp). The insertion-order
// tree has its own unit, so the two large units compile in parallel.
#define QL_NLOHMANN_INSTANCES_UNIT
#include "core/nlohmann.hpp"

QL_NLOHMANN_TREE_INSTANCES(, basic_json<>)
