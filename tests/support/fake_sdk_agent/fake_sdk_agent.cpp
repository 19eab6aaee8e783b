// A stand-in for the recording SDK's agent: reads one JSON command per line
// on its standard input and answers on its standard output in the agent's
// line protocol. What it does is read from "fake-agent.json" in its working
// folder (the SDK folder the test prepared); every line it receives is
// appended to "received.log" there, and its process id is written to
// "agent.pid". Keys of "fake-agent.json" (all optional):
//   "exit_at_once": true        exits before reading anything
//   "silent": ["cmd", ...]      never answers these commands ("*": any)
//   "errors": {"cmd": R}        answers "error" with R as the result
//   "results": {"cmd": R}       answers "success" with R (default null)
//   "ignore_shutdown": true     neither answers nor exits on "shutdown"
//   "non_utf8_after_init": true prints a log line with a stray byte after
//                               answering "init"
//   "on_stderr": true           writes protocol lines on standard error
//   "quiet": true               sends no events
//   "echo_params": true         answers "success" with the command's params
//   "meeting_after_init": W     reports the meeting window W ("meeting-
//                               detected" {window: W}) after each "init"
//   "flood_after_init": N       sends N "participant-rects" events as fast
//                               as it can after answering "init", then
//                               "recording-started" for window "flood-end"
// "startRecording" and "stopRecording" are followed by the events
// "recording-started" and "recording-ended" for their window; "init" by a
// "sdk-state-change" event. End of input ends it.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/nlohmann.hpp"

using nlohmann::json;

namespace {

json config;
std::FILE* protocol_out = stdout;

bool listed(const char* key, const std::string& command) {
  if (!config.contains(key) || !config[key].is_array()) return false;
  for (const auto& c : config[key])
    if (c == command || c == "*") return true;
  return false;
}

void emit(const json& message) {
  const std::string text = "dazize_ai_command|" + message.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), protocol_out);
  std::fflush(protocol_out);
}

void event(const std::string& type, const json& payload) {
  if (config.value("quiet", false)) return;
  json e;
  e["type"] = type;
  e["payload"] = payload;
  emit({{"type", "event"}, {"event", e.dump()}});
}

void respond(const std::string& id, const std::string& status, const json& result) {
  emit({{"type", "response"}, {"commandId", id}, {"status", status}, {"result", result}});
}

}  // namespace

int main() {
  {
    std::ifstream in("fake-agent.json");
    if (in) config = json::parse(in, nullptr, false);
    if (!config.is_object()) config = json::object();
  }
  std::ofstream("agent.pid") << ::getpid() << "\n";
  if (config.value("exit_at_once", false)) return 3;
  if (config.value("on_stderr", false)) protocol_out = stderr;
  std::printf("kestrun stand-in ready\n");
  std::fflush(stdout);

  std::string line;
  while (std::getline(std::cin, line)) {
    {
      std::ofstream log("received.log", std::ios::app);
      log << line << "\n";
    }
    const json command = json::parse(line, nullptr, false);
    if (!command.is_object()) continue;
    const std::string name = command.value("command", "");
    const std::string id = command.value("commandId", "");
    if (name == "shutdown" && config.value("ignore_shutdown", false)) continue;
    if (listed("silent", name)) continue;
    if (config.contains("errors") && config["errors"].contains(name)) {
      respond(id, "error", config["errors"][name]);
      continue;
    }
    json result;
    if (config.value("echo_params", false) && name != "init") result = command.value("params", json());
    if (config.contains("results") && config["results"].contains(name)) result = config["results"][name];
    respond(id, "success", result);
    const json params = command.value("params", json::object());
    if (name == "init") {
      event("sdk-state-change", {{"state", "ready"}});
      if (config.contains("meeting_after_init")) event("meeting-detected", {{"window", config["meeting_after_init"]}});
      if (config.contains("flood_after_init")) {
        const int n = config["flood_after_init"].get<int>();
        for (int i = 0; i < n; ++i) event("participant-rects", {{"n", i}, {"rects", json::array({0, 0, 640, 360})}});
        event("recording-started", {{"window", {{"id", "flood-end"}}}});
      }
      if (config.value("non_utf8_after_init", false)) {
        std::fputs("agent log \xff\xfe not text\n", stdout);
        std::fflush(stdout);
      }
    } else if (name == "startRecording") {
      const json cfg = json::parse(params.value("config", "{}"), nullptr, false);
      event("recording-started", {{"window", {{"id", cfg.is_object() ? cfg.value("windowId", "") : ""}}}});
    } else if (name == "stopRecording") {
      event("recording-ended", {{"window", {{"id", params.value("windowId", "")}}}});
    } else if (name == "shutdown") {
      event("shutdown", json::object());
      return 0;
    }
  }
  return 0;
}
