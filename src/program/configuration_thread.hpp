#pragma once
// The start-up's fifth step: the built-in configuration, built on a thread
// of its own with an 8 MiB stack.

#include <optional>

#include "config/application_context.hpp"
#include "core/error.hpp"

namespace ql::program {

// Builds the configuration on a thread with an 8 MiB stack and waits for it;
// a builder that throws is its failure. nullopt: the thread could not be
// created.
std::optional<Result<config::ApplicationContext>> build_context_on_own_thread();

}  // namespace ql::program
