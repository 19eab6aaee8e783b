#define QL_LOG_TARGET "quillory_recorder_lib::app::onboarding"
#include "app/contextual_asks.hpp"

#include <mutex>

#include <fmt/format.h>

#include "app/settings_values.hpp"

namespace ql::app {

using nlohmann::json;

namespace {

std::mutex& contextual_asks_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::string format_contextual_ask_time(SystemTime t) {
  using namespace std::chrono;
  const auto ns_total = duration_cast<nanoseconds>(t.time_since_epoch());
  const auto day = floor<days>(ns_total);
  const year_month_day ymd{sys_days(day)};
  auto in_day = ns_total - day;
  const auto h = duration_cast<hours>(in_day);
  in_day -= h;
  const auto m = duration_cast<minutes>(in_day);
  in_day -= m;
  const auto s = duration_cast<seconds>(in_day);
  const auto frac = (in_day - s).count();
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                 static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), h.count(),
                                 m.count(), s.count());
  if (frac != 0) {
    if (frac % 1'000'000 == 0) {
      text += fmt::format(".{:03}", frac / 1'000'000);
    } else if (frac % 1'000 == 0) {
      text += fmt::format(".{:06}", frac / 1'000);
    } else {
      text += fmt::format(".{:09}", frac);
    }
  }
  return text + "+00:00";
}

Result<json> record_contextual_ask(SettingsStores& settings, Clock& clock, std::string_view key,
                                   std::optional<bool> dismissed) {
  std::lock_guard lock(contextual_asks_lock());
  auto stored = QL_TRY(read_settings_value(settings, kContextualAsksKey));
  json asks = stored && stored->is_object() ? std::move(*stored) : json::object();
  const std::string now = format_contextual_ask_time(clock.system_now());
  bool earlier = false;
  if (auto it = asks.find(key); it != asks.end() && it->is_object()) {
    auto d = it->find("dismissed");
    earlier = d != it->end() && d->is_boolean() && d->get<bool>();
  }
  asks[std::string(key)] = json{{"last_shown_at", now}, {"dismissed", earlier || dismissed.value_or(false)}};
  QL_TRY(write_settings_value(settings, kContextualAsksKey, asks));
  return asks;
}

Result<json> get_contextual_asks(SettingsStores& settings) {
  auto stored = QL_TRY(read_settings_value(settings, kContextualAsksKey));
  return stored ? std::move(*stored) : json::object();
}

}  // namespace ql::app
