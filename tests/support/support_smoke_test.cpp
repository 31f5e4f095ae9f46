/*
 * Checks that a TempDir round-trips bytes with an embedded NUL under a name with spaces and "%",
 * then deletes its folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestSupport.h"

TEST(TempDir, RemovesItsFolder) {
  std::string kept;
  {
    quelvane::test::TempDir dir;
    kept = dir.path();
    quelvane::test::WriteFile(dir / "a b%.txt", std::string("x\0y", 3));
    EXPECT_EQ(quelvane::test::ReadFile(dir / "a b%.txt"), std::string("x\0y", 3));
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}
