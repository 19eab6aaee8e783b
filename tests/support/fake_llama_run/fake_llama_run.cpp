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
//
// Without "exit" it ends with code 0 after the last line.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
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

}  // namespace

int main(int argc, char** argv) {
  const std::string self = argv[0];
  {
    std::ofstream record(self + ".argv", std::ios::binary | std::ios::trunc);
    for (int i = 1; i < argc; ++i) record << argv[i] << '\0';
  }
  {
    std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    std::ofstream(self + ".stdin", std::ios::binary | std::ios::trunc) << input;
  }
  std::ifstream script(self + ".script");
  for (std::string line; std::getline(script, line);) {
    std::istringstream words(line);
    std::string step, value;
    words >> step >> value;
    if (step == "out") {
      write_all(STDOUT_FILENO, from_hex(value));
    } else if (step == "err") {
      write_all(STDERR_FILENO, from_hex(value));
    } else if (step == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(value)));
    } else if (step == "hang") {
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    } else if (step == "exit") {
      return std::stoi(value);
    }
  }
  return 0;
}
