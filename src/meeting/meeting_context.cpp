#include "meeting/meeting_context.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::meeting::MeetingContext);
