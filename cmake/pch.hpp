#pragma once
// Heavy headers shared by every library and test program: Asio, nlohmann,
// fmt, the standard library, and the project's own headers that most units
// include (the runtime and its channels, errors, logging, the JSON codec,
// the shell and the app handle). Keep it to headers that change rarely:
// a change to any of them rebuilds every unit.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "core/nlohmann.hpp"
#include <fmt/format.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/clock.hpp"
#include "core/wait_list.hpp"
#include "core/channel.hpp"
#include "core/oneshot.hpp"
#include "core/runtime.hpp"
#include "core/logger.hpp"
#include "core/managed_state.hpp"
#include "core/event_bus.hpp"
#include "core/settings_store.hpp"
#include "json/codec.hpp"
#include "platform/shell.hpp"
#include "platform/app_handle.hpp"
