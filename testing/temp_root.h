// A fresh machine for one test: a new short directory under /tmp that VMR_ROOT
// points to while the object lives. The old value of VMR_ROOT comes back and the
// directory is removed at the end. Not thread-safe (it changes the environment):
// make it before the test starts threads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vmr::testing {

class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> previous_;
};

}  // namespace vmr::testing
