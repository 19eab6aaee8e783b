#pragma once
// Control requests of the fake cloud's live transcription socket, for a
// test in another process that wants a recording's live transcript to
// have lines while the recording still runs:
//
//   POST /__fake/live/lines  {"lines": [{"text", "is_final"}, ...],
//                            "index": n (default: every open connection)}
//                            sends each line, in order, as a transcript
//                            message, on each connection still open;
//                            answers {"connections": how many}
//   POST /__fake/live/close-delay  {"delay_ms": N}
//                            the lines that answer a client's close go out
//                            N ms after it (0: at once again)
//   POST /__fake/live/as-audio-final  {"is_final": B}
//                            the lines the socket makes of arriving audio
//                            go out as finals (true, at the start) or as
//                            interim results, as from a service that
//                            finalizes nothing before the close
//
// The lines go out back to back, so a client that batches what it relays
// sees them together.

#include "support/net/fake_live_transcription.hpp"
#include "support/net/fake_server.hpp"

namespace ql::test {

void serve_live_lines(FakeServer& server, FakeLiveTranscription& live);

}  // namespace ql::test
