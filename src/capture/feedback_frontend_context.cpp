/*
 * Instantiates the JSON readers of the feedback context type here.
 */
#include "capture/feedback_frontend_context.hpp"

QL_JSON_INSTANTIATE_READERS(ql::capture::FeedbackFrontendContext);
