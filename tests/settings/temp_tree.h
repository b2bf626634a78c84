// A temporary directory for one test, with the current directory and the profile variables
// put back afterwards.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace emb::test {

// The error_code overload does not throw; on failure the result is an empty string.
inline std::string CurrentDirectory() {
  std::error_code error;
  return std::filesystem::current_path(error).string();
}

// A derived fixture with its own SetUp must call this one first, since root_ and Path depend on
// it.
class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory and variables are saved before the first assertion, because TearDown runs even
    // when SetUp fails and would otherwise restore empty values.
    saved_ = CurrentDirectory();
    for (const char* name :
         {"EMBLAZER_PROFILE", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "HOME", "WINEPREFIX"}) {
      const char* value = getenv(name);
      env_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    ASSERT_TRUE(folder_.Made());
    root_ = folder_.Root().string();
    setenv("XDG_STATE_HOME", Path("state").c_str(), 1);  // never the user's own state
  }
  void TearDown() override {
    EXPECT_EQ(chdir(saved_.c_str()), 0);
    for (const auto& [name, value] : env_) {
      // A variable that was unset is removed again, not left as an empty string.
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

  std::string Path(std::string_view relative) const { return folder_.Path(relative).string(); }
  // Replaces an existing file, so a test can write the same profile repeatedly. The parent
  // directory must exist. A failed assertion leaves only this helper, not the calling test.
  void MakeFile(std::string_view relative, std::string_view content = {}) const {
    int fd = open(Path(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << relative;
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
  }
  // Makes one level only and fails if the directory exists, so parents must be made first.
  void MakeDir(std::string_view relative) const {
    ASSERT_EQ(mkdir(Path(relative).c_str(), 0755), 0) << relative;
  }
  void MakeLink(std::string_view target, std::string_view relative) const {
    ASSERT_EQ(symlink(std::string(target).c_str(), Path(relative).c_str()), 0) << relative;
  }
  void EnterRoot() const { ASSERT_EQ(chdir(root_.c_str()), 0); }

  std::string root_;

 private:
  TempFolder folder_{"emb-settings"};
  std::string saved_;
  std::vector<std::pair<std::string, std::optional<std::string>>> env_;
};

}  // namespace emb::test
