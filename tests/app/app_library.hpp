#pragma once
// An application over real parts with the library open: "recordings.db"
// seeded and opened in the temporary home, for the tests of what the
// program does to recordings at a start.

#include <memory>

#include <gtest/gtest.h>

#include "db/database.hpp"
#include "db/db_fixture.hpp"
#include "support/real_app.hpp"

namespace ql::test {

struct AppLibraryTest : ::testing::Test, RealApp {
  AppLibraryTest() {
    db::test::seed_library(home.app_data());
    auto opened = runtime->block_on(db::open_database_in(*runtime, home.app_data()));
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    if (opened) database = std::make_shared<db::Database>(std::move(*opened));
  }

  std::shared_ptr<db::Database> database;
};

}  // namespace ql::test
