#pragma once
// What the capture coordination functions work with: the cloud services
// record (the capture endpoints' requests, the settings' identity and
// environment), the process-wide capture state, and the store that keeps
// the claims' tokens out of the database. Built once by the program's
// wiring (src/program/capture_services.cpp) and put under management for
// the command bodies, which reach it with
// services<capture_coordination::CaptureServices>(call); the inline capture
// commands reach the same state through commands::CaptureCoordination.
// Every member is a shared pointer to a program-lifetime part, never null,
// so a copy is cheap and refers to the same state.

#include <memory>

#include "capture_coordination/capture_state.hpp"
#include "capture_coordination/claim_token_store.hpp"
#include "cloud/cloud_services.hpp"

namespace ql::capture_coordination {

struct CaptureServices {
  std::shared_ptr<cloud::CloudServices> cloud;
  // One for the program: the capture state is process-wide.
  std::shared_ptr<CaptureState> state;
  std::shared_ptr<ClaimTokenStore> claim_tokens;
};

// A record over `cloud`, with a new capture state on the cloud's clock and
// `claim_tokens` (null: a store that keeps them in memory only).
inline CaptureServices make_capture_services(std::shared_ptr<cloud::CloudServices> cloud,
                                             std::shared_ptr<ClaimTokenStore> claim_tokens = nullptr) {
  auto state = std::make_shared<CaptureState>(cloud->clock());
  if (!claim_tokens) claim_tokens = std::make_shared<ClaimTokenStore>(nullptr);
  return CaptureServices{std::move(cloud), std::move(state), std::move(claim_tokens)};
}

}  // namespace ql::capture_coordination
