#pragma once
// The program's own lines on standard output: the start-up's "[host]" and
// "[bridge]" lines a harness reads, and on the simulated shell the window
// operations and events it prints.

#include <string>

namespace ql::program {

// Writes `line` and a line break and flushes, one line at a time however
// many threads print. Safe for concurrent use.
void print_line(const std::string& line);

}  // namespace ql::program
