/*
 * Reads two things from a procfs tree: the program names of the running processes and the UDP
 * sockets with their endpoints. For names, the numeric folders are walked and each process is
 * resolved through its exe link, or else its command line. For sockets, the net/udp and net/udp6
 * tables are read whole, split into fields, decoded from hexadecimal and printed as text lines,
 * IPv4 first. A process or table row that cannot be read is skipped; an error comes back only when
 * the process folder cannot be opened or neither UDP table can be read.
 */
#include "platform/linux/procfs_meeting_probes.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

namespace ql::platform {
namespace {

namespace fs = std::filesystem;

// Reads to the end of the stream instead of asking for a size first, since procfs files report a
// size of zero. An empty file gives an empty string, not nullopt.
std::optional<std::string> read_small_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

bool is_process_folder_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (c < '0' || c > '9') return false;
  return true;
}

// The fields are views into `line`, so they last only as long as its text. Runs of blanks count as
// one separator and yield no empty fields.
std::vector<std::string_view> split_white_space(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Accepts the text only if all of it is hexadecimal and fits in T: "0D96" gives 3478, while "0D96
// " or a value too large for T gives nullopt.
template <class T>
std::optional<T> parse_hex(std::string_view text) {
  T value{};
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct Endpoint {
  std::string address;  // as printed: "127.0.0.1" or "[::1]"
  std::uint16_t port = 0;
  bool unspecified = false;  // every address byte zero
};

// "0100007F:0D96": the kernel prints the address as the 32-bit words it
// holds in memory (network byte order read as host integers), so copying
// each word back into memory gives the address bytes on any host.
std::optional<Endpoint> parse_endpoint(std::string_view field, bool ipv6) {
  const auto colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view hex = field.substr(0, colon);
  const auto port = parse_hex<std::uint16_t>(field.substr(colon + 1));
  if (!port || field.size() - colon - 1 != 4) return std::nullopt;
  const std::size_t words = ipv6 ? 4 : 1;
  // The exact length keeps each substr below in range and the copies within the 16 bytes.
  if (hex.size() != words * 8) return std::nullopt;
  std::array<unsigned char, 16> bytes{};
  for (std::size_t w = 0; w < words; ++w) {
    auto word = parse_hex<std::uint32_t>(hex.substr(w * 8, 8));
    if (!word) return std::nullopt;
    // On a little-endian host "0100007F" parses to 0x0100007F, which lies in memory as 7F 00 00
    // 01: 127.0.0.1.
    std::memcpy(bytes.data() + w * 4, &*word, 4);
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (!::inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text)) return std::nullopt;
  Endpoint e;
  e.address = ipv6 ? fmt::format("[{}]", text) : std::string(text);
  e.port = *port;
  e.unspecified = true;
  for (std::size_t i = 0; i < words * 4; ++i)
    if (bytes[i] != 0) e.unspecified = false;
  return e;
}

// What follows the last slash of `path`.
std::string_view last_component(std::string_view path) {
  if (const auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return path;
}

}  // namespace

std::optional<std::string> process_program_name(int proc_fd, std::string_view pid) {
  // Paths relative to the open procfs folder: one call each, without a
  // walk from the root (a scan makes one for every process, twice a second).
  std::array<char, PATH_MAX> text;
  const std::string exe = fmt::format("{}/exe", pid);
  // readlinkat writes no terminating zero, so the name is cut by the returned length.
  const ssize_t length = ::readlinkat(proc_fd, exe.c_str(), text.data(), text.size());
  if (length > 0) {
    std::string_view name = last_component(std::string_view(text.data(), static_cast<std::size_t>(length)));
    constexpr std::string_view kDeleted = " (deleted)";
    // Linux adds this suffix once the program's file has been unlinked, as an update does to a
    // running program; without it the name stays the same as before.
    if (name.ends_with(kDeleted)) name.remove_suffix(kDeleted.size());
    if (!name.empty()) return std::string(name);
  }
  // A kernel thread (or a process that has just ended) has no program at
  // all; only a process whose program may not be read is named by its
  // first argument.
  if (length < 0 && errno == ENOENT) return std::nullopt;
  const std::string cmdline = fmt::format("{}/cmdline", pid);
  const int fd = ::openat(proc_fd, cmdline.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const ssize_t read = ::read(fd, text.data(), text.size());
  ::close(fd);
  if (read <= 0) return std::nullopt;
  const std::string_view arguments(text.data(), static_cast<std::size_t>(read));
  // Arguments are separated by zero bytes: "/usr/bin/app\0--flag" gives "app". With no zero byte
  // in the buffer, the whole text counts as the first argument.
  const std::string_view name = last_component(arguments.substr(0, arguments.find('\0')));
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

Result<std::vector<std::string>> ProcfsMeetingProbes::running_process_names() {
  DIR* folder = ::opendir(root_.c_str());
  if (!folder)
    return fail(fmt::format("Cannot list the processes in {}: {}", root_.string(), std::generic_category().message(errno)));
  std::vector<std::string> names;
  // The descriptor belongs to `folder`: closedir ends it too, so it must not be closed separately
  // or used afterwards.
  const int fd = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name(entry->d_name);
    if (!is_process_folder_name(name)) continue;
    // A process may end between the listing and this lookup; it is then left out. Several
    // processes of one program give the same name several times.
    if (auto program = process_program_name(fd, name)) names.push_back(std::move(*program));
  }
  ::closedir(folder);
  return names;
}

std::vector<std::string> udp_endpoint_lines_from_proc(std::string_view table, bool ipv6) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < table.size()) {
    std::size_t end = table.find('\n', start);
    // A last line without a newline is still parsed.
    if (end == std::string_view::npos) end = table.size();
    const auto fields = split_white_space(table.substr(start, end - start));
    start = end + 1;
    // "sl" is the slot number followed by a colon; the heading has "sl".
    if (fields.size() < 3 || !fields[0].ends_with(':')) continue;
    auto local = parse_endpoint(fields[1], ipv6);
    auto remote = parse_endpoint(fields[2], ipv6);
    if (!local || !remote) continue;
    const std::string foreign =
        remote->unspecified && remote->port == 0 ? std::string("*:*") : fmt::format("{}:{}", remote->address, remote->port);
    lines.push_back(fmt::format("  UDP    {}:{}    {}", local->address, local->port, foreign));
  }
  return lines;
}

Result<std::vector<std::string>> ProcfsMeetingProbes::udp_endpoint_lines() {
  auto v4 = read_small_file(root_ / "net" / "udp");
  auto v6 = read_small_file(root_ / "net" / "udp6");
  // One table is enough, as a kernel without IPv6 has no udp6.
  if (!v4 && !v6) return fail(fmt::format("Cannot read the UDP tables in {}", (root_ / "net").string()));
  std::vector<std::string> lines;
  if (v4) lines = udp_endpoint_lines_from_proc(*v4, false);
  if (v6) {
    auto more = udp_endpoint_lines_from_proc(*v6, true);
    lines.insert(lines.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return lines;
}

}  // namespace ql::platform
