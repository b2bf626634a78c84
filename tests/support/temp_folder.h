// A temporary folder for one test: made fresh under the system's temporary directory (or a base
// of the test's choice), removed with all it holds when the object goes, even where the test
// took away the rights to its folders.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace emb::test {

class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "emb",
                      const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) root_ = std::filesystem::canonical(pattern);
  }
  ~TempFolder() {
    if (root_.empty()) return;
    Unlock(root_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool Made() const { return !root_.empty(); }  // false when mkdtemp failed
  const std::filesystem::path& Root() const { return root_; }
  // `relative` below the folder, whatever it begins with.
  std::filesystem::path Path(std::string_view relative) const {
    return root_.string() + "/" + std::string(relative);
  }

 private:
  // Gives the owner back every right on each folder of the tree, so that it can be emptied.
  static void Unlock(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (fs::directory_iterator it(folder, ignored), end; it != end; it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) Unlock(it->path());
    }
  }

  std::filesystem::path root_;
};

}  // namespace emb::test
