#pragma once
// Counting a prompt's tokens with the local model's own tokenizer. What a
// prompt takes of a model's context depends on its vocabulary: English
// words are a token each in a large one, a digit or a letter of another
// script can be a token a byte. Bytes give only an estimate, which must be
// made for the worst case and then wastes most of the context on English.
//
// The tokens are counted by the runner program itself (`llama-run -m
// MODEL --count-tokens`, which loads only the model's vocabulary, cheap even
// for a large file), so the count is the one a run reads, special tokens
// and the begin-of-text token included. One counting runner is kept for the
// last model asked about; it ends when it has been idle for
// kPromptCounterIdle, when another model is asked about, and at close().
// A model whose vocabulary cannot be read (no runner, a runner that fails
// to start or to load it) is said once in the log, and its prompts get no
// count (callers then fall back to their estimate) until another model is
// asked about.
//
// Safe for concurrent use: counts take turns on the one counting runner.
// count() blocks its thread (call it on the blocking pool).

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "llm/llm_services.hpp"

namespace ql::llm {

inline constexpr std::chrono::minutes kPromptCounterIdle{5};
// How long a counting runner may take to load a vocabulary and answer one
// count before it is given up on.
inline constexpr std::chrono::seconds kPromptCountWait{30};

class PromptTokenCounter : public std::enable_shared_from_this<PromptTokenCounter> {
 public:
  PromptTokenCounter();
  ~PromptTokenCounter();
  PromptTokenCounter(const PromptTokenCounter&) = delete;
  PromptTokenCounter& operator=(const PromptTokenCounter&) = delete;

  // The tokens the runner reads of `prompt` (taken as it is: no chat format
  // is applied) with `model`'s vocabulary, from the runner the services'
  // runner search finds. None when the vocabulary cannot be read, or after
  // close().
  std::optional<std::size_t> count(const LlmServices& llm, const std::filesystem::path& model,
                                   std::string_view prompt);

  // Ends the counting runner when no count has used it since `idle` before
  // `now` (and none runs; never waits). True when it ended one.
  bool end_if_idle(Instant now, Duration idle = kPromptCounterIdle);
  // Ends the counting runner and refuses every later count.
  void close();

  // The counting runner's process id, for tests; how many were started.
  std::optional<int> process_id() const;
  std::size_t started() const;

 private:
  struct Process;
  std::optional<std::size_t> count_locked(std::string_view prompt);
  bool start_locked(const LlmServices& llm, const std::filesystem::path& model);
  void unreadable_locked(const std::filesystem::path& model, std::string_view why);
  void schedule_idle_check(const LlmServices& llm);

  mutable std::mutex mutex_;
  std::unique_ptr<Process> process_;
  // The model the counts are for, and whether its vocabulary could not be
  // read (then nothing is started again for it).
  std::filesystem::path model_;
  bool unreadable_ = false;
  bool closed_ = false;
  bool idle_check_pending_ = false;
  Instant last_used_{};
  std::size_t started_ = 0;
};

// The model the local runner runs: the slot's, else the one the models
// folder would run; none when there is neither.
std::optional<std::filesystem::path> local_runner_model(const LlmServices& llm);

// The tokens of `prompt` as the local runner reads it with `model`: in the
// model's own chat format (llm/chat_format.hpp), counted by the services'
// counter. None when the record has no counter or the vocabulary cannot be
// read. Blocks its thread.
std::optional<std::size_t> local_prompt_tokens(const LlmServices& llm, const std::filesystem::path& model,
                                               std::string_view prompt);

}  // namespace ql::llm
