#define QL_LOG_TARGET "quillory_recorder_lib::recordings::storage_paths"
#include "recordings/path_safety.hpp"

#include <vector>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/text.hpp"

namespace ql::recordings {

namespace {

// Components compared by the containment tests: empty pieces (trailing
// separators) and "." in the middle carry no meaning and are skipped.
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) {
    const std::string& text = part.native();
    if (text.empty()) continue;
    if (text == "." && !out.empty()) continue;
    out.push_back(text);
  }
  return out;
}

void append_escaped(std::string& out, std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t next = pos;
    const char32_t c = ql::text::decode_utf8(text, next);
    if (c == 0xFFFD && next - pos == 1) {
      // A malformed byte (a real U+FFFD takes three). Bytes that are not
      // UTF-8 are shown, not replaced, so two such paths stay
      // distinguishable in the log.
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[pos]));
      pos += 1;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          out.append(text.substr(pos, next - pos));
        }
    }
    pos = next;
  }
}

}  // namespace

std::string path_text(const fs::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  // A malformed byte decodes to U+FFFD, which is what the text shows for it.
  for (std::size_t pos = 0; pos < raw.size();) ql::text::append_utf8(out, ql::text::decode_utf8(raw, pos));
  return out;
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  append_escaped(out, text);
  out += '"';
  return out;
}

std::string quoted_path(const fs::path& path) { return quoted_text(path.native()); }

Result<void> check_folder_name(std::string_view name, std::string_view what) {
  if (name.empty()) {
    std::string label(what);
    if (!label.empty()) label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    return fail(fmt::format("{} cannot be empty", label));
  }
  const bool bad = name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos ||
                   fs::path(name).is_absolute();
  if (bad) return fail(fmt::format("Invalid {} {}: it must be a single folder name", what, quoted_text(name)));
  return {};
}

std::optional<std::string> last_name(const fs::path& path) {
  auto parts = components(path);
  if (parts.empty()) return std::nullopt;
  const std::string& last = parts.back();
  if (last == ".." || last == "." || last == "/") return std::nullopt;
  return path_text(fs::path(last));
}

bool path_within(const fs::path& inner, const fs::path& outer) {
  const auto a = components(inner);
  const auto b = components(outer);
  if (b.size() > a.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool same_path(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec;
}

bool is_symlink_entry(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

Result<std::uintmax_t> remove_tree_under_roots(const fs::path& folder, std::span<const fs::path> roots) {
  const fs::path real = QL_TRY(check_tree_under_roots(folder, roots));
  std::error_code ec;
  const auto removed = fs::remove_all(real, ec);
  if (ec) return fail(ec.message());
  return removed;
}

Result<fs::path> check_tree_under_roots(const fs::path& folder, std::span<const fs::path> roots) {
  std::error_code ec;
  const auto status = fs::symlink_status(folder, ec);
  if (ec) return fail(fmt::format("Failed to inspect {}: {}", quoted_path(folder), ec.message()));
  if (fs::is_symlink(status)) {
    return fail(fmt::format("Refusing to delete through symbolic link {}", quoted_path(folder)));
  }
  if (!fs::is_directory(status)) {
    return fail(fmt::format("Refusing to delete {}: not a directory", quoted_path(folder)));
  }
  const fs::path given = fs::absolute(folder, ec).lexically_normal();
  if (ec) return fail(fmt::format("Failed to verify {}: {}", quoted_path(folder), ec.message()));
  const fs::path real = fs::canonical(folder, ec);
  if (ec) return fail(fmt::format("Failed to verify {}: {}", quoted_path(folder), ec.message()));

  struct Root {
    fs::path given;
    fs::path real;
  };
  std::vector<Root> usable;
  for (const auto& root : roots) {
    std::error_code root_ec;
    Root r;
    r.real = fs::canonical(root, root_ec);
    if (root_ec) continue;  // a root that does not exist contains nothing
    r.given = fs::absolute(root, root_ec).lexically_normal();
    if (root_ec) r.given = r.real;
    // A root is never removed, whichever other root it may lie under.
    if (same_path(real, r.real) || same_path(given, r.given)) {
      return fail(fmt::format("Refusing to delete the recordings storage root {}", quoted_path(folder)));
    }
    usable.push_back(std::move(r));
  }

  for (const auto& root : usable) {
    fs::path base;
    if (path_within(given, root.given)) {
      base = root.given;
    } else if (path_within(given, root.real)) {
      base = root.real;
    } else {
      continue;
    }
    // Every step below the root must be a real folder: a link on the way
    // could make the tree we remove another one than the path suggests.
    fs::path step = base;
    for (const auto& part : given.lexically_relative(base)) {
      if (part.empty() || part == ".") continue;
      step /= part;
      if (is_symlink_entry(step)) {
        return fail(fmt::format("Refusing to delete through symbolic link {}", quoted_path(step)));
      }
    }
    if (!path_within(real, root.real)) {
      return fail(fmt::format("Refusing to delete {} outside the recordings storage root", quoted_path(folder)));
    }
    return real;
  }
  return fail(fmt::format("Refusing to delete {} outside the recordings storage root", quoted_path(folder)));
}

Result<void> move_path(const fs::path& from, const fs::path& to, std::span<const fs::path> protected_roots,
                       const Renamer& rename) {
  std::error_code ec;
  if (rename) {
    rename(from, to, ec);
  } else {
    fs::rename(from, to, ec);
  }
  if (!ec) return {};
  if (ec != std::errc::cross_device_link) return fail(ec.message());

  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) return fail(ec.message());

  // The source goes only when it is certainly not a root nor holds one: a
  // root that could not be resolved counts as a doubt, and doubt keeps it.
  bool keep_source = is_symlink_entry(from);
  const fs::path real_from = fs::canonical(from, ec);
  if (ec) keep_source = true;
  for (const auto& root : protected_roots) {
    if (keep_source) break;
    if (path_within(fs::absolute(root).lexically_normal(), fs::absolute(from).lexically_normal())) {
      keep_source = true;
      break;
    }
    std::error_code root_ec;
    const fs::path real_root = fs::canonical(root, root_ec);
    if (!root_ec && path_within(real_root, real_from)) keep_source = true;
  }
  if (keep_source) {
    QL_INFO("[storage]", "kept {} after copying it to {}; a recordings root is never removed",
            quoted_path(from), quoted_path(to));
    return {};
  }
  fs::remove_all(from, ec);
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace ql::recordings
