#include "cloud/sharing_state.hpp"

QL_JSON_INSTANTIATE_READERS(ql::cloud::SharingState);
