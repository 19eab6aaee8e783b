#pragma once
// What a real-process check of capture coordination reads back from the
// fake cloud program: "GET /__fake/captures/resolves" answers every resolve
// body the fake received so far, parsed, oldest first (a body that was not
// JSON comes back as its text).

namespace ql::test {

class FakeCloud;

void serve_capture_views(FakeCloud& cloud);

}  // namespace ql::test
