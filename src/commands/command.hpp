#pragma once
// The shape of one entry of the front end's command table: the command's
// name, how it runs (inline on the delivering thread, or as a task on the
// runtime), its arguments in declaration order, and its body.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include <fmt/format.h>
#include "core/nlohmann.hpp"

#include "commands/value_type.hpp"
#include "core/error.hpp"
#include "core/held_time.hpp"
#include "json/codec.hpp"
#include "core/runtime.hpp"
#include "core/unavailable_state.hpp"
#include "platform/app_handle.hpp"

namespace ql::commands {

// ModelWork: a runtime command that runs a language model, under the limit
// of commands/reply_limits.hpp instead of the caller's ordinary minute.
// UserDialog: a runtime command that waits on a desktop dialog the user is
// looking at (a file chooser): the dialog's closing answers it, however
// long the user takes, so it has a reply limit of its own.
// LongWork: a runtime command whose work may rightly outlast a minute (a
// re-transcription of a long recording) and is bounded by its own steps:
// every request it makes and every engine pass ends by itself, so the
// caller waits for the work's own answer, under a reply limit of its own.
enum class Mode : std::uint8_t { Inline, Runtime, ModelWork, UserDialog, LongWork };

// Where an argument comes from.
enum class ArgSource : std::uint8_t {
  App,     // the application handle; never fails
  Window,  // the calling window; fails when the caller is not a window's web view
  State,   // a managed value, by type; fails when that type is not managed
  Keyed,   // the payload's member named `key`
};

class Call;
using StateResolver = Result<std::shared_ptr<void>> (*)(const StateRegistry&, std::string_view field,
                                                        std::string_view command);

struct ArgDecl {
  ArgSource source = ArgSource::Keyed;
  // The payload key (camelCase); "app"/"window"; for a state argument the
  // parameter name quoted in its error text.
  std::string_view key;
  ValueType type{};
  bool optional = false;
  // State arguments: looks the value up; nullptr while the owning
  // subsystem has not declared the type yet.
  StateResolver resolve_state = nullptr;
};

// The managed state T that command `command` takes as `field`: the command
// surface's missing-state error when T is not managed, or, where the start
// could not make it, why (UnavailableState<T>), in the user's words.
template <class T>
Result<std::shared_ptr<T>> state_for_command(const StateRegistry& registry, std::string_view field,
                                             std::string_view command) {
  auto value = registry.get<T>(field, command);
  if (value) return value;
  if (auto reason = registry.try_get<UnavailableState<T>>()) return fail(reason->text);
  return value;
}

constexpr ArgDecl app_arg() { return ArgDecl{ArgSource::App, "app"}; }
constexpr ArgDecl window_arg() { return ArgDecl{ArgSource::Window, "window"}; }
template <class T>
constexpr ArgDecl state_arg(std::string_view field) {
  return ArgDecl{ArgSource::State, field, {}, false,
                 [](const StateRegistry& registry, std::string_view f,
                    std::string_view command) -> Result<std::shared_ptr<void>> {
                   auto value = QL_TRY(state_for_command<T>(registry, f, command));
                   return std::static_pointer_cast<void>(value);
                 }};
}
// A state argument whose type belongs to a subsystem that has not landed.
constexpr ArgDecl pending_state_arg(std::string_view field) { return ArgDecl{ArgSource::State, field}; }
constexpr ArgDecl req(std::string_view key, ValueType type) { return ArgDecl{ArgSource::Keyed, key, type, false}; }
constexpr ArgDecl opt(std::string_view key, ValueType type) { return ArgDecl{ArgSource::Keyed, key, type, true}; }

// The decoded arguments of one invocation, as the body sees them.
class Call {
 public:
  Call(platform::AppHandle& app, std::string command, std::string window_label, const std::vector<ArgDecl>& decls)
      : app_(app), command_(std::move(command)), window_label_(std::move(window_label)), decls_(decls),
        values_(decls.size()), states_(decls.size()) {}

  platform::AppHandle& app() const { return app_; }
  const std::string& command() const { return command_; }
  // The label of the calling window (decoded `window` argument).
  const std::string& window_label() const { return window_label_; }

  // The value of keyed argument `key`, converted to T. A required argument
  // is always present once decoding succeeded.
  template <class T>
  T get(std::string_view key) const {
    const auto& slot = values_[index_of(key)];
    if (!slot) throw std::logic_error(fmt::format("argument {} of {} is absent", key, command_));
    return slot->template get<T>();
  }
  // An optional argument: nullopt when absent or null.
  template <class T>
  std::optional<T> get_optional(std::string_view key) const {
    const auto& slot = values_[index_of(key)];
    if (!slot) return std::nullopt;
    return slot->template get<T>();
  }
  // The raw JSON of keyed argument `key` (nullptr when absent).
  const nlohmann::json* json(std::string_view key) const {
    const auto& slot = values_[index_of(key)];
    return slot ? &*slot : nullptr;
  }
  template <class T>
  std::shared_ptr<T> state(std::string_view field) const {
    return std::static_pointer_cast<T>(states_[index_of(field)]);
  }

  // Used by the runner while decoding.
  void set_value(std::size_t i, nlohmann::json value) { values_[i] = std::move(value); }
  void set_state(std::size_t i, std::shared_ptr<void> value) { states_[i] = std::move(value); }

  // A model-work call's time held back from its work (a local run waiting
  // for its place), which its limit leaves out; null for other calls.
  const std::shared_ptr<HeldTime>& held_time() const { return held_time_; }
  void set_held_time(std::shared_ptr<HeldTime> held) { held_time_ = std::move(held); }

 private:
  std::size_t index_of(std::string_view key) const {
    for (std::size_t i = 0; i < decls_.size(); ++i)
      if (decls_[i].key == key) return i;
    throw std::logic_error(fmt::format("command {} declares no argument {}", command_, key));
  }

  platform::AppHandle& app_;
  std::string command_;
  std::string window_label_;
  const std::vector<ArgDecl>& decls_;
  std::vector<std::optional<nlohmann::json>> values_;
  std::vector<std::shared_ptr<void>> states_;
  std::shared_ptr<HeldTime> held_time_;
};

// A body's outcome, written as the reply: the JSON text of a success, or
// the error string of a failure.
using ReplyText = Result<std::string>;

// A reply already written as JSON text, sent as it is: for a reply too large
// to build as a value tree first (a file's bytes as an array of numbers).
struct JsonText {
  std::string text;
};
using InlineBody = ReplyText (*)(Call&);
using RuntimeBody = Task<ReplyText> (*)(Call&);

struct Body {
  InlineBody run_inline = nullptr;  // set when the body is synchronous
  RuntimeBody run_async = nullptr;  // always set for a body that exists
  bool available() const { return run_async != nullptr; }
};

namespace detail {

template <class T>
struct is_task : std::false_type {};
template <class T>
struct is_task<Task<T>> : std::true_type {
  using value_type = T;
};
template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<std::expected<T, Error>> : std::true_type {
  using value_type = T;
};

// A value written as JSON text: records declared with the JSON codec (and
// lists or options of them) by the codec's writer, in declaration order;
// JSON values and plain values by nlohmann's, which refuses text that is
// not UTF-8. A value the writer refuses becomes a failure carrying the
// writer's message.
template <class T>
ReplyText write_value(const T& value) {
  try {
    if constexpr (std::is_same_v<T, JsonText>) {
      return value.text;
    } else if constexpr (std::is_same_v<T, nlohmann::json> || std::is_same_v<T, nlohmann::ordered_json>) {
      return value.dump();
    } else if constexpr (std::is_constructible_v<nlohmann::ordered_json, const T&>) {
      return nlohmann::ordered_json(value).dump();
    } else {
      return json::write(value);
    }
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

template <class R>
ReplyText to_reply(R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (is_result<T>::value) {
    if (!result) return std::unexpected(std::move(result).error());
    if constexpr (std::is_void_v<typename is_result<T>::value_type>) {
      return std::string("null");
    } else {
      return write_value(*result);
    }
  } else {
    return write_value(result);
  }
}

template <auto Fn>
ReplyText call_sync(Call& call) {
  using R = std::invoke_result_t<decltype(Fn), Call&>;
  if constexpr (std::is_void_v<R>) {
    Fn(call);
    return std::string("null");
  } else {
    return to_reply(Fn(call));
  }
}

template <auto Fn>
Task<ReplyText> call_async(Call& call) {
  using R = std::invoke_result_t<decltype(Fn), Call&>;
  if constexpr (is_task<R>::value) {
    using V = typename is_task<R>::value_type;
    if constexpr (std::is_void_v<V>) {
      co_await Fn(call);
      co_return std::string("null");
    } else {
      co_return to_reply(co_await Fn(call));
    }
  } else {
    co_return call_sync<Fn>(call);
  }
}

}  // namespace detail

// The body `Fn(Call&)` of a command. It returns unit, a value, a
// Result<value> (the error's text becomes the failure reply), or a Task of
// one of those (runtime commands only).
template <auto Fn>
constexpr Body body() {
  using R = std::invoke_result_t<decltype(Fn), Call&>;
  Body b;
  if constexpr (!detail::is_task<R>::value) b.run_inline = &detail::call_sync<Fn>;
  b.run_async = &detail::call_async<Fn>;
  return b;
}

// A command whose body has not landed yet: it decodes its arguments, then
// replies "Command {name} is not available yet".
inline constexpr Body not_yet{};

struct Command {
  std::string_view name;
  Mode mode;
  std::vector<ArgDecl> args;
  Body run;
};

}  // namespace ql::commands
