#include "capture/screen_capture_source.hpp"

QL_JSON_INSTANTIATE_READERS(ql::capture::ScreenCaptureSource);
