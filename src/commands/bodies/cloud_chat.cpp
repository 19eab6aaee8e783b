/*
 * Runs chats with OpenAI and Anthropic, each as a plain stream, a stream with a configuration, or
 * a blocking call. `chat_arguments` decodes what they share, and the with-config commands also
 * build a ChatConfig from the call. One helper per provider serves both streamed forms; an empty
 * config there means that the command sets none. `reply` then turns the provider's cloud result
 * into the command's result.
 */
#include "commands/bodies/cloud_chat.hpp"

#include <optional>
#include <vector>

#include "commands/services.hpp"
#include "providers/anthropic.hpp"
#include "providers/openai.hpp"

namespace ql::commands::bodies {
namespace {

// What every chat command takes.
struct ChatArguments {
  std::string message;
  std::optional<std::string> transcript;
  // No history and an empty history stay distinct: nullopt for the first, an empty list for the
  // second.
  std::optional<std::vector<providers::ChatMessage>> history;
};

ChatArguments chat_arguments(const Call& call) {
  // The history starts as nullopt and is filled only when the argument is there and is not JSON
  // null. Calling `value()` on a failed decode would throw, so this relies on the shape check made
  // before the body runs.
  ChatArguments args{call.get<std::string>("message"), call.get_optional<std::string>("transcript"), std::nullopt};
  // The command surface has checked every element's shape already.
  if (const auto* history = call.json("history"); history && !history->is_null())
    args.history = json::from_value<std::vector<providers::ChatMessage>>(*history).value();
  return args;
}

// The configuration a with-config command builds: absent arguments take
// `model_default`, 4096 tokens, 0.7 and no system prompt.
providers::ChatConfig config_argument(const Call& call, std::string_view model_default) {
  providers::ChatConfig config;
  // Only an absent model takes the default; an empty string counts as given and is kept.
  config.model = call.get_optional<std::string>("model").value_or(std::string(model_default));
  config.system_prompt = call.get_optional<std::string>("systemPrompt");
  config.max_tokens = call.get_optional<std::uint32_t>("maxTokens").value_or(providers::kDefaultChatMaxTokens);
  // The argument is read as a double and narrowed to the float the configuration holds, only when
  // present. A given 0 stays 0, since the default replaces absence and not zero.
  config.temperature = call.get_optional<double>("temperature")
                           .transform([](double t) { return static_cast<float>(t); })
                           .value_or(providers::kDefaultChatTemperature);
  return config;
}

// OpenAI's with-config command asks for "gpt-5.4" when no model is named
// (not the default "gpt-5.4-mini", which would mean the configured model).
constexpr std::string_view kOpenAiConfigModel = "gpt-5.4";

// The whole error is converted with `to_error()`. A void result has nothing to move out, hence the
// separate branch.
template <class T>
Result<T> reply(cloud::CloudResult<T> result) {
  if (!result) return std::unexpected(result.error().to_error());
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*result);
}

// The services handle is a temporary inside the awaited expression. It lives until that full
// expression ends, so the reference passed on stays valid while the stream is suspended.
Task<Result<void>> run_openai_stream(Call& call, std::optional<providers::ChatConfig> config) {
  auto args = chat_arguments(call);
  co_return reply(co_await providers::openai_chat_stream(
      *services<providers::ProviderServices>(call), std::move(args.message), std::move(args.transcript),
      std::move(args.history), call.get_optional<std::string>("recordingId"), std::move(config)));
}

Task<Result<void>> run_anthropic_stream(Call& call, std::optional<providers::ChatConfig> config) {
  auto args = chat_arguments(call);
  co_return reply(co_await providers::anthropic_chat_stream(
      *services<providers::ProviderServices>(call), std::move(args.message), std::move(args.transcript),
      std::move(args.history), call.get_optional<std::string>("recordingId"), std::move(config)));
}

}  // namespace

Task<Result<void>> openai_chat(Call& call) { co_return co_await run_openai_stream(call, std::nullopt); }

Task<Result<void>> openai_chat_with_config(Call& call) {
  co_return co_await run_openai_stream(call, config_argument(call, kOpenAiConfigModel));
}

// The blocking form reads neither a recording id nor configuration arguments from the call.
Task<Result<std::string>> openai_chat_blocking(Call& call) {
  auto args = chat_arguments(call);
  co_return reply(co_await providers::openai_chat_completion(*services<providers::ProviderServices>(call),
                                                             std::move(args.message), std::move(args.transcript),
                                                             std::move(args.history), std::nullopt));
}

Task<Result<void>> anthropic_chat(Call& call) { co_return co_await run_anthropic_stream(call, std::nullopt); }

Task<Result<void>> anthropic_chat_with_config(Call& call) {
  // The fallback model is taken from the provider's default configuration, so a change there
  // applies here too. `config_argument` copies the name into its own string before it returns, so
  // its view never outlives that configuration.
  co_return co_await run_anthropic_stream(call,
                                          config_argument(call, providers::default_anthropic_chat_config().model));
}

Task<Result<std::string>> anthropic_chat_blocking(Call& call) {
  auto args = chat_arguments(call);
  co_return reply(co_await providers::anthropic_chat_completion(*services<providers::ProviderServices>(call),
                                                                std::move(args.message), std::move(args.transcript),
                                                                std::move(args.history), std::nullopt, std::nullopt));
}

}  // namespace ql::commands::bodies
