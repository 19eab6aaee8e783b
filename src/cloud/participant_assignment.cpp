/*
 * Instantiates here the JSON readers that the header declares extern.
 */
#include "cloud/participant_assignment.hpp"

QL_JSON_INSTANTIATE_READERS(ql::cloud::CloudParticipantAssignment);
QL_JSON_INSTANTIATE_READERS(ql::cloud::AssignCloudParticipantRequest);
