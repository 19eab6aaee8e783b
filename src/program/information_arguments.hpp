#pragma once
// The arguments that only ask the program about itself ("--help", "-h",
// "--version", "-V"): answered on standard output before anything else
// starts (no logger, no single-instance claim, no display needed), so that
// they work in a terminal without a desktop and beside a running copy.

#include <optional>
#include <string>
#include <vector>

namespace ql::program {

// The text "--help" prints: how to start the program and what each of its
// arguments does.
std::string usage_text(const std::string& program_name);

// When `args` (argv, the program's name first) asks for the usage or the
// version, prints it to standard output and gives the exit code (0);
// nullopt otherwise. The first such argument decides.
std::optional<int> answer_information_arguments(const std::vector<std::string>& args);

}  // namespace ql::program
