/*
 * Instantiates the JSON code of ChatMessage, which the header declares extern.
 */
#include "providers/chat_message.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::providers::ChatMessage);
