#include "capture/meeting_context.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::capture::MeetingContext);
