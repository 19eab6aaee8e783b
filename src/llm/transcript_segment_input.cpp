/*
 * Holds the one instantiation of the record's JSON code that the header declares extern.
 */
#include "llm/transcript_segment_input.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::llm::TranscriptSegmentInput);
