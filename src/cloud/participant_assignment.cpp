#include "cloud/participant_assignment.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::cloud::CloudParticipantAssignment);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::AssignCloudParticipantRequest);
