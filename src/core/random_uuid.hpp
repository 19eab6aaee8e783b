#pragma once
// Random (version 4) UUIDs for names and keys that must not repeat: record
// ids, idempotency keys, temporary file names. Safe from any thread.

#include <string>

namespace ql {

// 36 lower-case characters with hyphens, from the kernel's random source.
std::string new_uuid_v4();

}  // namespace ql
