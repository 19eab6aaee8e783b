#include "core/random_uuid.hpp"

#include <sys/random.h>

#include <array>
#include <cstddef>
#include <random>

namespace ql {

std::string new_uuid_v4() {
  std::array<unsigned char, 16> b{};
  std::size_t filled = 0;
  while (filled < b.size()) {
    const auto got = getrandom(b.data() + filled, b.size() - filled, 0);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled < b.size()) {
    // getrandom blocks until the pool is ready and only fails on very old
    // kernels; a uniqueness key still beats no key then.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    for (auto& byte : b) byte = static_cast<unsigned char>(rng());
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out;
  out.reserve(36);
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0F];
  }
  return out;
}

}  // namespace ql
