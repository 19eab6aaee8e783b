/*
 * Instantiates the JSON codec for the record its header declares extern.
 */
#include "feedback/feedback_frontend_context.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::feedback::FeedbackFrontendContext);
