/*
 * Instantiates the JSON record code that the header declares extern.
 */
#include "summaries/chat_history_message.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::summaries::ChatHistoryMessage);
