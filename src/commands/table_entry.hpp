#pragma once
// The command table as compile-time data. command_table.cpp writes one line
// per command in the same form as a Command ({name, mode, {args...}, body});
// the lines are constant-evaluated into one array of arguments and one of
// commands, so the table costs no code per entry however long it grows, and
// Command values are made from it by one short loop.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "commands/command.hpp"

namespace ql::commands {

// The arguments of one line, held in place so that a line is a literal value.
struct TableArgs {
  static constexpr std::size_t kCapacity = 24;
  std::array<ArgDecl, kCapacity> items{};
  std::size_t size = 0;

  constexpr TableArgs() = default;
  constexpr TableArgs(std::initializer_list<ArgDecl> list) {
    // Reached only while compiling: a longer list does not compile.
    if (list.size() > kCapacity) throw std::length_error("a command declares more arguments than TableArgs holds");
    for (const auto& a : list) items[size++] = a;
  }
};

struct TableLine {
  std::string_view name;
  Mode mode;
  TableArgs args;
  Body run;
};

// Every line's arguments side by side; each command keeps its slice.
template <std::size_t Commands, std::size_t Args>
struct PackedTable {
  struct Entry {
    std::string_view name;
    Mode mode;
    std::uint32_t first_arg;
    std::uint32_t arg_count;
    Body run;
  };
  std::array<ArgDecl, Args> args{};
  std::array<Entry, Commands> commands{};
};

template <std::size_t N>
consteval std::size_t table_arg_count(const TableLine (&lines)[N]) {
  std::size_t n = 0;
  for (const auto& line : lines) n += line.args.size;
  return n;
}

template <std::size_t Args, std::size_t N>
consteval PackedTable<N, Args> pack_table(const TableLine (&lines)[N]) {
  PackedTable<N, Args> packed;
  std::size_t next = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const auto& line = lines[i];
    packed.commands[i] = {line.name, line.mode, static_cast<std::uint32_t>(next),
                          static_cast<std::uint32_t>(line.args.size), line.run};
    for (std::size_t a = 0; a < line.args.size; ++a) packed.args[next++] = line.args.items[a];
  }
  return packed;
}

template <std::size_t Commands, std::size_t Args>
std::vector<Command> unpack_table(const PackedTable<Commands, Args>& packed) {
  std::vector<Command> out;
  out.reserve(Commands);
  for (const auto& c : packed.commands) {
    auto first = packed.args.begin() + c.first_arg;
    out.push_back(Command{c.name, c.mode, std::vector<ArgDecl>(first, first + c.arg_count), c.run});
  }
  return out;
}

}  // namespace ql::commands
