#include <gtest/gtest.h>
#include "app/app_state.hpp"
TEST(AppBuild, Links) { SUCCEED(); }
