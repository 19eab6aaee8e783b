#include "program/capture_stream_services.hpp"

#include "db/database.hpp"

namespace ql::program {

capture_coordination::CaptureStreamServices capture_stream_services(platform::AppHandle& app,
                                                                    cloud::CloudServices cloud) {
  capture_coordination::CaptureStreamServices services{.cloud = std::move(cloud)};
  if (auto database = app.state.try_get<db::Database>()) services.database->fill(database);
  return services;
}

void fill_capture_stream_services(platform::AppHandle& app, const capture_coordination::CaptureStreamServices& streams) {
  if (auto database = app.state.try_get<db::Database>()) streams.database->fill(database);
}

}  // namespace ql::program
