#pragma once
// Model downloads against a loopback model host: the catalogues point at a
// FakeServer on 127.0.0.1 and their sizes are small, and model archives are
// written here as real .tar.bz2 files.

#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "commands/surface_fixture.hpp"
#include "models/model_sources.hpp"
#include "models_fixture.hpp"
#include "support/net/fake_server.hpp"

namespace ql::models::test {

using Json = nlohmann::json;

// One archive member: a file (with content), a folder, or a link.
struct TarMember {
  enum class Kind { file, folder, symlink, hardlink } kind = Kind::file;
  std::string path;
  std::string content;  // file content, or a link's target
};

// A bzip2-compressed tar archive of `members`, in order.
inline std::string make_tar_bz2(const std::vector<TarMember>& members) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_bzip2(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* data, size_t n) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const auto& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.path.c_str());
    archive_entry_set_perm(e, 0644);
    switch (m.kind) {
      case TarMember::Kind::file:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_size(e, static_cast<la_int64_t>(m.content.size()));
        break;
      case TarMember::Kind::folder:
        archive_entry_set_filetype(e, AE_IFDIR);
        archive_entry_set_perm(e, 0755);
        break;
      case TarMember::Kind::symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, m.content.c_str());
        break;
      case TarMember::Kind::hardlink:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, m.content.c_str());
        break;
    }
    archive_write_header(a, e);
    if (m.kind == TarMember::Kind::file) archive_write_data(a, m.content.data(), m.content.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// Bytes that do not compress to nothing (so an archive is not trivially
// small) and differ per seed.
inline std::string pattern_bytes(std::size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  std::uint32_t x = 2463534242u + seed;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xff);
  }
  return s;
}

class ModelHostTest : public commands::test::SurfaceTest {
 protected:
  ModelHostTest() {
    auto sources = std::make_shared<ModelSources>();
    sources->whisper = whisper_model_catalogue({.hub_base = host.url(""), .whisper_cpp_owner = "owner"});
    for (auto& m : sources->whisper) m.size_mb = 12;  // floor: 2,000,000 bytes
    sources->parakeet =
        parakeet_model_catalogue({.release_base = host.url(""), .hub_base = host.url(""), .hub_owner = "owner"});
    for (auto& m : sources->parakeet) {
      const std::uint64_t sizes[] = {40'000, 20'000, 10'000, 1'000};
      for (std::size_t i = 0; i < m.files.size(); ++i) m.files[i].size_bytes = sizes[i];
    }
    sources->http.idle_read_timeout = std::chrono::milliseconds(2'000);
    this->sources = sources;
    models->sources->fill(sources);
  }

  fs::path models_dir() const { return home.app_data() / "models"; }
  fs::path parakeet_dir() const { return models_dir() / "parakeet"; }
  const WhisperModelInfo& whisper_entry(std::string_view file) const {
    for (const auto& m : sources->whisper)
      if (m.file_name == file) return m;
    throw std::runtime_error("no such test entry");
  }
  // The host's path of a catalogue URL.
  std::string path_of(const std::string& url) const { return url.substr(host.url("").size()); }

  platform::Reply call_json(const std::string& command, Json payload = Json::object()) {
    auto reply = call(command, std::move(payload));
    EXPECT_TRUE(reply) << command << " settled no reply";
    return reply.value_or(platform::Reply{false, "\"no reply\""});
  }

  // Runs the runtime until `done` holds (bounded in real time).
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      runtime->run_until_idle();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  ::ql::test::FakeServer host;
  std::shared_ptr<ModelSources> sources;
  // The model services the command surface was wired with.
  std::shared_ptr<ModelServices> models = state.try_get<ModelServices>();
};

}  // namespace ql::models::test
