#pragma once
// The arguments of the outside recording service's desktop SDK bridge:
// its start-up options ("options" of init_dazize_desktop_bridge, optional)
// and the requests that start, pause, resume and stop the recording of one
// meeting window ("request"). Window ids and upload tokens are opaque texts.

#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"

namespace ql::dazize_desktop {

// An options record whose members are all none is still a record, distinct
// from no options. An empty permission list is kept apart from none.
struct DazizeDesktopBridgeInitOptions {
  std::optional<std::string> api_url;
  std::optional<std::vector<std::string>> acquire_permissions_on_startup;
  std::optional<bool> test_mode;
  bool operator==(const DazizeDesktopBridgeInitOptions&) const = default;
};
inline auto json_declaration(std::type_identity<DazizeDesktopBridgeInitOptions>) {
  using namespace ql::json::decl;
  using O = DazizeDesktopBridgeInitOptions;
  return record<O>("DazizeDesktopBridgeInitOptions", field("apiUrl", &O::api_url),
                   field("acquirePermissionsOnStartup", &O::acquire_permissions_on_startup),
                   field("testMode", &O::test_mode));
}

struct DazizeDesktopStartRecordingRequest {
  std::string window_id;
  std::string upload_token;  // a secret: never logged
  bool operator==(const DazizeDesktopStartRecordingRequest&) const = default;
};
inline auto json_declaration(std::type_identity<DazizeDesktopStartRecordingRequest>) {
  using namespace ql::json::decl;
  using R = DazizeDesktopStartRecordingRequest;
  return record<R>("DazizeDesktopStartRecordingRequest", field("windowId", &R::window_id),
                   field("uploadToken", &R::upload_token));
}

// Names the window to pause, resume or stop.
struct DazizeDesktopWindowRequest {
  std::string window_id;
  bool operator==(const DazizeDesktopWindowRequest&) const = default;
};
inline auto json_declaration(std::type_identity<DazizeDesktopWindowRequest>) {
  using namespace ql::json::decl;
  return record<DazizeDesktopWindowRequest>("DazizeDesktopWindowRequest",
                                            field("windowId", &DazizeDesktopWindowRequest::window_id));
}

}  // namespace ql::dazize_desktop

QL_JSON_EXTERN_RECORD(ql::dazize_desktop::DazizeDesktopBridgeInitOptions);
QL_JSON_EXTERN_RECORD(ql::dazize_desktop::DazizeDesktopStartRecordingRequest);
QL_JSON_EXTERN_RECORD(ql::dazize_desktop::DazizeDesktopWindowRequest);
