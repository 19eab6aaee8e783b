// A stand-in for the language-model runner, for tests: it does what the
// script file beside it says. Run as PATH (usually a link named
// "llama-run" in a test's folder), it first records its arguments in
// "PATH.argv" (each followed by a NUL byte) and its whole standard input in
// "PATH.stdin", then follows "PATH.script", one step a line:
//
//   out HEX     writes the bytes (hexadecimal) to standard output, in one write
//   err HEX     writes the bytes to standard error
//   sleep MS    sleeps that many milliseconds
//   hang        sleeps until it is killed
//   exit CODE   ends with that exit code
//   pace R G P Q  (serving only) a "T" frame: R prompt tokens read in P
//               seconds, G answer tokens written in Q seconds
//
// Without "exit" it ends with code 0 after the last line.
//
// Run with "--count-tokens" it records nothing and follows no script: it
// says it cannot read the model's vocabulary and ends with code 3, as the
// real runner does for a file it cannot load, so that the program sizes
// the fake's prompts by its estimate.
//
// With "--serve" it speaks the serving runner's frames instead: "R" at
// once, then for each request read ("MAX_TOKENS BYTES" and the bytes,
// which replace "PATH.stdin", and a line appended to "PATH.served") the
// script, its "out" steps as "P" frames, and an empty "E" frame at its end;
// "exit" ends the runner there. It ends when its input ends.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

void write_all(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) std::exit(120);
    at += static_cast<std::size_t>(n);
  }
}

void write_frame(char kind, const std::string& bytes) {
  char head[16];
  std::snprintf(head, sizeof head, "%c%08zx", kind, bytes.size());
  write_all(STDOUT_FILENO, std::string(head, 9) + bytes);
}

// Runs the script once; its exit code when it has an "exit" step.
std::optional<int> run_script(const std::string& self, bool framed) {
  std::ifstream script(self + ".script");
  for (std::string line; std::getline(script, line);) {
    std::istringstream words(line);
    std::string step, value;
    words >> step >> value;
    if (step == "out") {
      if (framed)
        write_frame('P', from_hex(value));
      else
        write_all(STDOUT_FILENO, from_hex(value));
    } else if (step == "err") {
      write_all(STDERR_FILENO, from_hex(value));
    } else if (step == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(value)));
    } else if (step == "hang") {
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    } else if (step == "pace" && framed) {
      std::string rest;
      std::getline(words, rest);
      write_frame('T', value + rest);
    } else if (step == "exit") {
      return std::stoi(value);
    }
  }
  return std::nullopt;
}

int serve(const std::string& self) {
  write_frame('R', "");
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::size_t tokens = 0, bytes = 0;
    words >> tokens >> bytes;
    std::string prompt(bytes, '\0');
    if (!std::cin.read(prompt.data(), static_cast<std::streamsize>(bytes))) return 0;
    std::ofstream(self + ".stdin", std::ios::binary | std::ios::trunc) << prompt;
    std::ofstream(self + ".served", std::ios::binary | std::ios::app) << tokens << "\n";
    if (auto code = run_script(self, true)) return *code;
    write_frame('E', "");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = argv[0];
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--count-tokens") {
      std::fputs("llama-run: cannot load the vocabulary (a fake runner has none)\n", stderr);
      return 3;
    }
  bool serving = false;
  {
    std::ofstream record(self + ".argv", std::ios::binary | std::ios::trunc);
    for (int i = 1; i < argc; ++i) {
      record << argv[i] << '\0';
      if (std::string(argv[i]) == "--serve") serving = true;
    }
  }
  if (serving) return serve(self);
  {
    std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    std::ofstream(self + ".stdin", std::ios::binary | std::ios::trunc) << input;
  }
  return run_script(self, false).value_or(0);
}
