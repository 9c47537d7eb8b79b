#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launch/launch_paths.h"
#include "launch/launch_review.h"
#include "support/file_modes.h"
#include "support/temp_dir.h"

namespace pondrel::test {

// A home folder of its own (approvals are kept there) and a workspace in it.
class ApprovalsFixture : public ::testing::Test {
 protected:
  TempDir home;
  EnvGuard home_env{"HOME", home.path().string()};
  std::string ws = (home / "project").string();

  std::filesystem::path file(const std::string& name, bool shared = false) {
    return launch_file_path(ws, name, shared);
  }
  void hand_write(const std::string& name, const std::string& text, bool shared = false) {
    std::filesystem::create_directories(file(name, shared).parent_path());
    write_file(file(name, shared), text);
  }
  std::string state(const std::string& name, bool shared = false) {
    auto review = review_launch({ws, name, shared});
    EXPECT_TRUE(review) << review.error();
    return review ? review->state : "";
  }
  // The review of the one file the scope holds.
  FileReview reviewed(const std::string& name, bool shared = false) {
    auto review = review_launch({ws, name, shared});
    EXPECT_TRUE(review) << review.error();
    EXPECT_FALSE(!review || review->files.empty());
    return review && !review->files.empty() ? review->files.front() : FileReview{};
  }
};

}  // namespace pondrel::test
