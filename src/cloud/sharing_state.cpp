#include "cloud/sharing_state.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::cloud::SharingState);
