/*
 * Instantiates the JSON record code of the capture source type.
 */
#include "capture/screen_capture_source.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::capture::ScreenCaptureSource);
