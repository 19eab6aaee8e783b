/*
 * Instantiates the JSON readers of the meeting context type here.
 */
#include "capture/meeting_context.hpp"

QL_JSON_INSTANTIATE_READERS(ql::capture::MeetingContext);
