#include "cloud/bot_transcript_stream_event.hpp"

QL_JSON_INSTANTIATE_READERS(ql::cloud::BotTranscriptStreamEvent);
