// Build step: turns the web front end's build output (a `dist/` folder) into
// a C++ source holding every file as one Brotli stream, keyed by the path
// the page requests ("/index.html", "/assets/<name>"), with its media type,
// plus the SHA-256 hashes of the scripts for the content security policy.
//
// Fails (exit code 1, the reason on standard error) when a page, style
// sheet or script refers to a path of the program's own origin that has no
// entry, so a broken front end never reaches a build of the program.
//
// Usage: embed_assets <dist folder> <output .cpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "config/media_types.hpp"

namespace fs = std::filesystem;

namespace {

struct SourceFile {
  std::string key;  // "/index.html", "/assets/x.js"
  std::string bytes;
};

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string extension_of(const std::string& key) {
  auto dot = key.rfind('.');
  auto slash = key.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = key.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

std::string brotli_compress(const std::string& bytes, const std::string& ext) {
  BrotliEncoderMode mode = BROTLI_MODE_GENERIC;
  if (ext == ".html" || ext == ".js" || ext == ".css" || ext == ".json" || ext == ".svg") mode = BROTLI_MODE_TEXT;
  if (ext == ".woff2") mode = BROTLI_MODE_FONT;
  std::size_t out_size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (out_size == 0) out_size = bytes.size() + 1024;
  std::string out(out_size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(out_size);
  return out;
}

std::string sha256_source_hash(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64] = {};
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

// A reference of the program's own origin, resolved against the folder of
// the file that makes it; empty when it points elsewhere (another origin, a
// data URL, a fragment).
std::string resolve_reference(const std::string& from_key, std::string ref) {
  if (ref.empty() || ref[0] == '#') return "";
  if (ref.rfind("//", 0) == 0) return "";
  auto colon = ref.find(':');
  auto slash = ref.find('/');
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return "";
  if (auto cut = ref.find_first_of("?#"); cut != std::string::npos) ref.erase(cut);
  if (ref.empty()) return "";
  fs::path base = ref[0] == '/' ? fs::path("/") : fs::path(from_key).parent_path();
  fs::path joined = (base / fs::path(ref[0] == '/' ? ref.substr(1) : ref)).lexically_normal();
  return joined.generic_string();
}

std::vector<std::string> references_in(const SourceFile& file) {
  const std::string ext = extension_of(file.key);
  std::vector<std::string> refs;
  auto collect = [&](const std::regex& pattern, int group) {
    for (std::sregex_iterator it(file.bytes.begin(), file.bytes.end(), pattern), end; it != end; ++it)
      refs.push_back((*it)[group].str());
  };
  if (ext == ".html") {
    collect(std::regex(R"re(\b(?:src|href)\s*=\s*["']([^"']+)["'])re"), 1);
  } else if (ext == ".css") {
    collect(std::regex(R"re(url\(\s*["']?([^"')]+)["']?\s*\))re"), 1);
  } else if (ext == ".js") {
    collect(std::regex(R"re(["'`](/assets/[^"'`\s]+)["'`])re"), 1);
  }
  return refs;
}

std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> scripts;
  std::regex pattern(R"re(<script\b([^>]*)>([\s\S]*?)</script>)re", std::regex::icase);
  for (std::sregex_iterator it(html.begin(), html.end(), pattern), end; it != end; ++it) {
    if ((*it)[1].str().find("src") != std::string::npos) continue;
    if (!(*it)[2].str().empty()) scripts.push_back((*it)[2].str());
  }
  return scripts;
}

std::string cpp_string_literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets <dist folder> <output .cpp>\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path output = argv[2];
  try {
    std::vector<SourceFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
      if (!entry.is_regular_file()) continue;
      SourceFile f;
      f.key = "/" + entry.path().lexically_relative(dist).generic_string();
      f.bytes = read_all(entry.path());
      files.push_back(std::move(f));
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.key < b.key; });

    std::set<std::string> keys;
    for (const auto& f : files) keys.insert(f.key);
    if (!keys.contains("/index.html")) {
      std::cerr << "embed_assets: " << dist << " has no index.html\n";
      return 1;
    }
    bool missing = false;
    for (const auto& f : files) {
      for (const auto& ref : references_in(f)) {
        std::string key = resolve_reference(f.key, ref);
        if (!key.empty() && !keys.contains(key)) {
          std::cerr << "embed_assets: " << f.key << " refers to " << ref << ", which is not in " << dist << "\n";
          missing = true;
        }
      }
    }
    if (missing) return 1;

    std::vector<std::string> hashes;
    for (const auto& f : files) {
      const std::string ext = extension_of(f.key);
      if (ext == ".js" || ext == ".mjs") hashes.push_back(sha256_source_hash(f.bytes));
      if (ext == ".html")
        for (const auto& script : inline_scripts(f.bytes)) hashes.push_back(sha256_source_hash(script));
    }
    std::sort(hashes.begin(), hashes.end());
    hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());

    std::ostringstream out;
    out << "// Generated by tools/embed_assets from the front end's dist/ folder. Do not edit.\n"
        << "#include \"config/assets.hpp\"\n\nnamespace ql::config {\nnamespace {\n\n";
    std::vector<std::pair<std::size_t, std::size_t>> sizes;  // packed, original
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string packed = brotli_compress(files[i].bytes, extension_of(files[i].key));
      out << "// " << files[i].key << "\nconst unsigned char embedded_asset_bytes_" << i << "[] = {";
      for (std::size_t b = 0; b < packed.size(); ++b) {
        if (b % 24 == 0) out << "\n ";
        out << static_cast<unsigned>(static_cast<unsigned char>(packed[b])) << ',';
      }
      out << "\n};\n";
      sizes.emplace_back(packed.size(), files[i].bytes.size());
    }
    out << "\nconst AssetEntry embedded_asset_entries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      out << "  {" << cpp_string_literal(files[i].key) << ", "
          << cpp_string_literal(std::string(ql::config::media_type_for_path(files[i].key))) << ", embedded_asset_bytes_" << i
          << ", " << sizes[i].first << ", " << sizes[i].second << "},\n";
    }
    out << "};\n\nconst std::string_view embedded_asset_script_hashes[] = {\n";
    for (const auto& h : hashes) out << "  " << cpp_string_literal(h) << ",\n";
    if (hashes.empty()) out << "  \"\",\n";
    out << "};\n\n}  // namespace\n\n"
        << "const EmbeddedAssets& embedded_assets() {\n"
        << "  static const EmbeddedAssets assets{\n"
        << "      std::span<const AssetEntry>(embedded_asset_entries),\n"
        << "      std::span<const std::string_view>(embedded_asset_script_hashes, "
        << hashes.size() << ")};\n"
        << "  return assets;\n}\n\n}  // namespace ql::config\n";

    const std::string text = out.str();
    if (fs::exists(output) && read_all(output) == text) return 0;
    fs::create_directories(output.parent_path());
    const fs::path temp = output.string() + ".tmp";
    {
      std::ofstream file(temp, std::ios::binary | std::ios::trunc);
      file << text;
      if (!file) throw std::runtime_error("cannot write " + temp.string());
    }
    fs::rename(temp, output);
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
