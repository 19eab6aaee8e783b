// The local model files through the commands the front end sends: the
// catalogue, the choice, deletion, and downloads from a loopback model host.

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QL_TEST_SANITIZER_ALLOCATOR 1
#endif
#endif
#ifdef QL_TEST_SANITIZER_ALLOCATOR
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

#include <atomic>

#include "llm/model_files.hpp"
#include "llm/router_legs.hpp"
#include "llm_fixture.hpp"
#include "models/download_registry.hpp"
#include "support/net/fake_server.hpp"

namespace ql::llm::test {
namespace {

using ::ql::test::FakeReply;

constexpr const char* kModel = "tinyllama-1.1b-chat-v1.0.Q4_K_M.gguf";
constexpr std::uint64_t kMiB = 1048576;

std::size_t allocated_bytes() {
#ifdef QL_TEST_SANITIZER_ALLOCATOR
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}
void put_text(std::string& out, std::string_view text) {
  put(out, text.size(), 8);
  out += text;
}

// A model body of `n` bytes: a GGUF header naming the llama architecture
// with `layers` layers and one 8-bit tensor that takes the data section
// (or `tensor_bytes` of it), then `fill` up to `n`.
std::string gguf_body(std::size_t n, char fill = 'm', std::uint64_t layers = 1,
                      std::optional<std::uint64_t> tensor_bytes = std::nullopt) {
  std::string header = "GGUF";
  put(header, 3, 4);  // version
  put(header, 1, 8);  // tensors
  put(header, 2, 8);  // metadata entries
  put_text(header, "general.architecture");
  put(header, 8, 4);  // a string
  put_text(header, "llama");
  put_text(header, "llama.block_count");
  put(header, 4, 4);  // a 32-bit unsigned number
  put(header, layers, 4);
  put_text(header, "t");
  put(header, 1, 4);  // dimensions
  const std::size_t tensor_at = header.size();
  put(header, 0, 8);   // the extent, set below
  put(header, 24, 4);  // 8-bit integers
  put(header, 0, 8);   // at the data section's start
  const std::size_t data_start = (header.size() + 31) / 32 * 32;
  if (n < data_start) throw std::runtime_error("a model body needs room for its header");
  std::string extent;
  put(extent, tensor_bytes.value_or(n - data_start), 8);
  header.replace(tensor_at, 8, extent);
  header.resize(data_start, '\0');
  return header + std::string(n - data_start, fill);
}

class ModelFilesTest : public LlmTest {
 protected:
  ModelFilesTest() {
    auto sources = std::make_shared<LlmModelSources>();
    sources->catalogue = list_llm_model_catalog({.hub_base = host.url(""), .owner = "owner", .tinyllama_owner = "tiny"});
    for (auto& e : sources->catalogue) e.size_mb = 1;
    sources->http.idle_read_timeout = std::chrono::milliseconds(2'000);
    this->sources = sources;
    llm().model_sources->fill(sources);
  }

  LlmCatalogEntry& entry(const std::string& file) {
    for (auto& e : sources->catalogue)
      if (e.file_name == file) return e;
    throw std::runtime_error("no such test entry");
  }
  std::string model_path(const std::string& file = kModel) { return entry(file).url.substr(host.url("").size()); }

  platform::Reply run(const std::string& command, Json payload = Json::object()) {
    auto reply = call(command, std::move(payload));
    EXPECT_TRUE(reply) << command;
    return reply.value_or(platform::Reply{false, "\"no reply\""});
  }
  platform::Reply download(const std::string& file = kModel) { return run("download_llm_model", {{"fileName", file}}); }
  // Starts a download and runs until its first progress event.
  auto start_download(EventRecorder& events) {
    auto rx = shell.invoke("download_llm_model", Json{{"fileName", kModel}}, "main");
    EXPECT_TRUE(pump_until([&] { return events.count("llm-download-progress") > 0; }));
    return rx;
  }
  bool pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      runtime->run_until_idle();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  template <class Receiver>
  platform::Reply settle(Receiver& rx) {
    std::optional<platform::Reply> reply;
    EXPECT_TRUE(pump_until([&] {
      if (auto r = rx.try_recv()) reply = *r;
      return reply.has_value();
    }));
    return reply.value_or(platform::Reply{false, "\"no reply\""});
  }
  bool temp_left() const { return fs::exists(llm_dir() / (std::string(kModel) + ".downloading")); }

  ::ql::test::FakeServer host;
  std::shared_ptr<LlmModelSources> sources;
};

// A slow body: the download is under way when the test acts.
FakeReply slow_body() {
  FakeReply slow;
  slow.chunks.push_back(gguf_body(100'000));
  for (int i = 1; i < 40; ++i) slow.chunks.push_back(std::string(100'000, 'm'));
  slow.chunk_interval = std::chrono::milliseconds(100);
  return slow;
}

TEST_F(ModelFilesTest, CatalogueListsInstalledStateAndMemoryEstimates) {
  write_bytes(llm_dir() / "Llama-3.2-1B-Instruct-Q8_0.gguf", "GGUF");
  entry("Mistral-7B-Instruct-v0.3-Q4_K_M.gguf").parameters = "13B";
  entry("Mistral-7B-Instruct-v0.3-Q4_K_M.gguf").size_mb = 7000;
  const auto reply = run("get_available_llm_models");
  ASSERT_TRUE(reply.success) << reply.body;
  const auto list = Json::parse(reply.body);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[1].dump(),
            R"j({"context_length":131072,"description":"Fast, good for quick summaries (~1.3GB)",)j"
            R"j("file_name":"Llama-3.2-1B-Instruct-Q8_0.gguf","installed":true,"name":"Llama 3.2 1B",)j"
            R"j("parameters":"1B","ram_estimate_mb":800,"size_mb":1})j");
  EXPECT_EQ(reply.body.find(R"j({"name":"Llama 3.2 3B (Recommended)","file_name":)j"), 1u);  // keys in order
  const int estimates[] = {1800, 800, 1800, 5600, 800};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(list[i]["ram_estimate_mb"], estimates[i]) << i;
  EXPECT_EQ(list[0]["installed"], false);
  EXPECT_EQ(reply.body.find("\"url\""), std::string::npos);
}

TEST_F(ModelFilesTest, ChoosingAndDeleting) {
  EXPECT_EQ(run("get_active_llm_model"), ok("null"));
  EXPECT_EQ(run("set_active_llm_model", {{"fileName", "not-installed.gguf"}}), ok("null"));
  EXPECT_EQ(run("get_active_llm_model"), ok("\"not-installed.gguf\""));
  EXPECT_EQ(run("set_active_llm_model", {{"fileName", nullptr}}), ok("null"));
  EXPECT_EQ(run("get_active_llm_model"), ok("null"));
  EXPECT_EQ(run("set_active_llm_model"), ok("null"));
  for (const char* bad : {"", "..", "../x.gguf", "a/b.gguf"}) {
    EXPECT_FALSE(run("set_active_llm_model", {{"fileName", bad}}).success) << bad;
    EXPECT_FALSE(run("delete_llm_model", {{"fileName", bad}}).success) << bad;
    EXPECT_EQ(run("is_llm_model_installed", {{"fileName", bad}}), ok("false")) << bad;
  }

  // Deleting the active model clears the choice; a missing file is fine.
  EXPECT_EQ(run("set_active_llm_model", {{"fileName", "gone.gguf"}}), ok("null"));
  EXPECT_EQ(run("delete_llm_model", {{"fileName", "gone.gguf"}}), ok("null"));
  EXPECT_FALSE(fs::exists(llm_dir() / kActiveLlmFile));

  // The runner's model path is cleared first, even when the file stays.
  FakeRunner runner;
  use_runner_folder(runner.dir());
  const fs::path stuck = llm_dir() / "Llama-3.2-1B-Instruct-Q8_0.gguf";
  fs::create_directories(stuck / "inside");  // a folder that cannot be removed as a file
  ASSERT_TRUE(set_llm_model_path(llm(), stuck));
  const int cleared = count_logged("LLM model path cleared");
  EXPECT_EQ(run("set_active_llm_model", {{"fileName", "Llama-3.2-1B-Instruct-Q8_0.gguf"}}), ok("null"));
  EXPECT_EQ(run("is_llm_model_installed", {{"fileName", "Llama-3.2-1B-Instruct-Q8_0.gguf"}}), ok("true"));
  EXPECT_FALSE(run("delete_llm_model", {{"fileName", "Llama-3.2-1B-Instruct-Q8_0.gguf"}}).success);
  EXPECT_FALSE(is_llm_model_loaded(*llm().model_slot));
  EXPECT_EQ(run("get_active_llm_model"), ok("\"Llama-3.2-1B-Instruct-Q8_0.gguf\""));
  EXPECT_EQ(count_logged("LLM model path cleared"), cleared + 1);
}

TEST_F(ModelFilesTest, TheSlotLetsGoOfARemovedFileAndOfAModelNoLongerChosen) {
  FakeRunner runner;
  use_runner_folder(runner.dir());
  const fs::path first = llm_dir() / "Llama-3.2-1B-Instruct-Q8_0.gguf";
  const fs::path second = llm_dir() / "Llama-3.2-3B-Instruct-Q4_K_M.gguf";
  write_bytes(first, "GGUF");
  write_bytes(second, "GGUF");
  ASSERT_TRUE(set_llm_model_path(llm(), first));

  // The user picks the other model: the next use runs it, without a restart.
  EXPECT_EQ(run("set_active_llm_model", {{"fileName", second.filename().string()}}), ok("null"));
  EXPECT_FALSE(is_llm_model_loaded(*llm().model_slot));
  ASSERT_TRUE(load_local_model_if_needed(llm()));
  EXPECT_EQ(get_llm_model_path(*llm().model_slot), second.string());
  // Choosing the model already loaded keeps it.
  EXPECT_EQ(run("set_active_llm_model", {{"fileName", second.filename().string()}}), ok("null"));
  EXPECT_EQ(get_llm_model_path(*llm().model_slot), second.string());

  // The loaded file is deleted behind the program's back: it is no longer
  // reported loaded, and the next use loads what is installed now.
  fs::remove(second);
  EXPECT_FALSE(is_llm_model_loaded(*llm().model_slot));
  EXPECT_EQ(get_llm_model_path(*llm().model_slot), std::nullopt);
  EXPECT_EQ(count_logged("is gone; the model path was cleared"), 1);
  ASSERT_TRUE(load_local_model_if_needed(llm()));
  EXPECT_EQ(get_llm_model_path(*llm().model_slot), first.string());
}

TEST_F(ModelFilesTest, DownloadStreamsFiftyMegabytesInConstantMemory) {
  FakeReply big;
  big.chunks.push_back(gguf_body(kMiB));
  for (int i = 1; i < 50; ++i) big.chunks.push_back(std::string(kMiB, static_cast<char>('a' + i % 26)));
  big.stream_length = 50 * kMiB;
  host.on("GET", model_path(), big);
  // Its catalogue size: a body far beyond it is refused.
  entry(kModel).size_mb = 50;

  // Measured from the first chunk on: the fake host's own copy of the body
  // is made before it and may be freed during the download.
  std::atomic<std::size_t> first{0}, peak{0};
  auto listener = events.listen("llm-download-progress", [&](const std::string&, const EventBus::Payload&) {
    const std::size_t now = allocated_bytes();
    if (first == 0) first = now;
    peak = std::max<std::size_t>(peak, now);
  });
  EventRecorder recorded(events);
  EXPECT_EQ(download(), ok("null"));
  events.unlisten(listener);
  EXPECT_EQ(fs::file_size(llm_dir() / kModel), 50 * kMiB);
  EXPECT_FALSE(temp_left());
  // A downloader holding the body would grow by 50 MB; the client's buffer
  // and the fake host's writes in flight take a few.
  EXPECT_LT(peak - first, 24 * kMiB) << "grew by " << (peak - first) / kMiB << " MiB";

  const auto progress = recorded.payload_texts_of("llm-download-progress");
  ASSERT_GT(progress.size(), 1u);
  EXPECT_EQ(progress.back(),
            fmt::format(R"({{"model":"{}","downloaded":{},"total":{},"percent":100}})", kModel, 50 * kMiB, 50 * kMiB));
  EXPECT_NE(progress.front().find(R"("percent":)"), std::string::npos);

  // Installed (longer than 90 % of its catalogue size): no request, no event.
  recorded.clear();
  EXPECT_EQ(download(), ok("null"));
  EXPECT_EQ(host.requests().size(), 1u);
  EXPECT_EQ(recorded.count("llm-download-progress"), 0u);
}

TEST_F(ModelFilesTest, AnExistingFileCountsWhenLongerThanNinetyPercent) {
  host.on("GET", model_path(), FakeReply::text(200, gguf_body(kMiB)));
  const fs::path target = llm_dir() / kModel;
  write_bytes(target, "");
  fs::resize_file(target, kMiB * 9 / 10 + 1);  // 943719 bytes: present
  EXPECT_EQ(download(), ok("null"));
  EXPECT_EQ(host.requests().size(), 0u);
  fs::resize_file(target, kMiB * 9 / 10);  // 943718 bytes: incomplete
  EXPECT_EQ(download(), ok("null"));
  EXPECT_EQ(host.requests().size(), 1u);
  EXPECT_EQ(fs::file_size(target), kMiB);
  EXPECT_EQ(count_logged("exists but is incomplete (943718 bytes, expected ~1048576 bytes), re-downloading"), 1);
}

TEST_F(ModelFilesTest, UnsoundBodiesAreNeverInstalled) {
  FakeReply cut;
  cut.chunks = {gguf_body(1000), std::string(500, 'x')};
  cut.stream_length = 4000;
  FakeReply no_length;
  no_length.chunks = {"<htm", "l>not a model</html>"};
  struct Case {
    const char* what;
    FakeReply reply;
    std::string error;
  } cases[] = {
      {"error status", FakeReply::text(404, gguf_body(3000)), "The download failed: 127.0.0.1 does not have the file asked for (HTTP status 404). Try again later."},
      {"short body", cut, "Download incomplete: got 1500 bytes, expected 4000 bytes"},
      {"not a model", FakeReply::text(200, "<html>a login page</html>"),
       std::string("Downloaded file is not a GGUF model: ") + kModel},
      {"no length, not a model", no_length, std::string("Downloaded file is not a GGUF model: ") + kModel},
      // The magic alone is no model: what follows it must be one too.
      {"zeros after the magic", FakeReply::text(200, "GGUF" + std::string(kMiB - 4, '\0')),
       std::string("Downloaded file is not a usable GGUF model: ") + kModel +
           " (its format version 0 is not one the runner reads)"},
      {"tensors past the end", FakeReply::text(200, gguf_body(kMiB, 'm', 1, 2 * kMiB)),
       std::string("Downloaded file is not a usable GGUF model: ") + kModel +
           " (its tensor data runs past the end of the file)"},
      {"no layers", FakeReply::text(200, gguf_body(kMiB, 'm', 0)),
       std::string("Downloaded file is not a usable GGUF model: ") + kModel + " (its layer count is 0)"},
      {"far smaller than the catalogue says", FakeReply::text(200, gguf_body(3000)),
       "Downloaded file too small: 3000 bytes (expected ~1048576 bytes). The download may have failed."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.on("GET", model_path(), c.reply);
    EXPECT_EQ(download(), failure(c.error));
    EXPECT_FALSE(fs::exists(llm_dir() / kModel));
    EXPECT_FALSE(temp_left());
  }
  // A length far beyond the catalogue's size is refused before anything is
  // written.
  FakeReply huge;
  huge.chunks = {gguf_body(1000)};
  huge.stream_length = 10'000'000'000'000ULL;
  host.on("GET", model_path(), huge);
  const auto refused = download();
  EXPECT_FALSE(refused.success);
  EXPECT_TRUE(refused.body.starts_with("\"Download too large: 10000000000000 bytes announced")) << refused.body;
  EXPECT_FALSE(temp_left());
  // A pinned checksum must match.
  host.on("GET", model_path(), FakeReply::text(200, gguf_body(kMiB)));
  entry(kModel).sha256 = std::string(64, '0');
  EXPECT_EQ(download(), failure(std::string("Downloaded file does not match its checksum: ") + kModel));
  EXPECT_FALSE(temp_left());
  write_bytes(home.root() / "body", gguf_body(kMiB));
  entry(kModel).sha256 = *models::file_sha256_hex(home.root() / "body");
  EXPECT_EQ(download(), ok("null"));
  EXPECT_EQ(read_bytes(llm_dir() / kModel), gguf_body(kMiB));
}

TEST_F(ModelFilesTest, OnlyCatalogueNamesDownload) {
  EXPECT_EQ(download("TinyLlama-1.1b-chat-v1.0.Q4_K_M.gguf"), failure("Model TinyLlama-1.1b-chat-v1.0.Q4_K_M.gguf not found"));
  EXPECT_EQ(download("../settings.json"), failure("Model ../settings.json not found"));
  EXPECT_EQ(host.requests().size(), 0u);
}

TEST_F(ModelFilesTest, CancelRemovesTheTemporaryFileAndRepliesCancelled) {
  host.on("GET", model_path(), slow_body());
  EventRecorder events(this->events);
  auto rx = start_download(events);
  EXPECT_TRUE(temp_left());
  EXPECT_EQ(run("cancel_model_download", {{"modelName", kModel}}), ok("null"));
  EXPECT_EQ(settle(rx), failure("cancelled"));
  EXPECT_FALSE(temp_left());
  EXPECT_EQ(run("list_installed_llm_models"), ok("[]"));
  EXPECT_FALSE(models::request_download_cancel(kModel));  // the flag is gone
}

TEST_F(ModelFilesTest, ARunningDownloadRefusesASecondDownloadAndADelete) {
  host.on("GET", model_path(), slow_body());
  EventRecorder events(this->events);
  auto rx = start_download(events);
  EXPECT_EQ(download(), failure(std::string(kModel) + " is already being downloaded"));
  EXPECT_EQ(run("delete_llm_model", {{"fileName", kModel}}),
            failure(std::string("Cannot delete ") + kModel + " while it is being downloaded"));
  EXPECT_EQ(run("cancel_model_download", {{"modelName", ""}}), ok("null"));
  EXPECT_EQ(settle(rx), failure("cancelled"));
  EXPECT_EQ(run("delete_llm_model", {{"fileName", kModel}}), ok("null"));
}

}  // namespace
}  // namespace ql::llm::test
