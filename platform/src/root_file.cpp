#include "platform/root_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/src/machine_folder.h"
#include "platform/src/unique_fd.h"

namespace vmr::platform {

int OpenInPlace(const std::filesystem::path& path, int flags, mode_t mode) {
  // Opened in the folder that passed the check, not by its name: a folder renamed in
  // its place meanwhile is never written into.
  const std::filesystem::path folder = path.parent_path();
  detail::UniqueFd in(detail::OpenUsableFolder(folder.empty() ? "." : folder));
  if (in.get() < 0) return -1;
  const int fd = detail::OpenRegularFileAt(in.get(), path.filename(), flags, mode);
  if (fd < 0) return -1;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int RemoveInPlace(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  detail::UniqueFd in(detail::OpenUsableFolder(folder.empty() ? "." : folder));
  if (in.get() < 0) return -1;
  return ::unlinkat(in.get(), path.filename().c_str(), 0);
}

std::FILE* OpenStreamInPlace(const std::filesystem::path& path, bool append) {
  const int fd = OpenInPlace(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC));
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, append ? "a" : "w");
  if (stream == nullptr) ::close(fd);
  return stream;
}

}  // namespace vmr::platform
