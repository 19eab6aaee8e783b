/*
 * Provides the JSON record instantiation that matches the header's extern declaration.
 */
#include "screen_recording/screen_capture_source.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::screen_recording::ScreenCaptureSource);
