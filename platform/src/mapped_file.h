// Internal: files under the machine root mapped MAP_SHARED. A new file is prepared
// under a temporary name and then linked into place, so another process never sees
// it before its contents are complete (a half-initialised lock, a short block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace vmr::platform::detail {

struct Mapping {
  uint8_t* data = nullptr;
  size_t size = 0;
  int error = 0;  // why it failed (an errno value; EINVAL: an existing file too short)
  int fd = -1;    // the file, when asked to keep it open (the caller closes it)
  explicit operator bool() const { return data != nullptr; }
};

struct CreateOptions {
  // Replace an existing file with a new one instead of opening it.
  bool replace = false;
  // Grow an existing file that is smaller than the requested size (new bytes zero).
  bool grow = false;
  // The smallest existing file that may be opened (0: any non-empty one).
  size_t min_existing = 0;
  // Keep the file open in Mapping::fd.
  bool keep_descriptor = false;
};

// Opens `path`, or creates it with `size` zero bytes handed to `init` first.
// *existed tells which. A failed mapping has data == nullptr.
Mapping CreateMapping(const std::filesystem::path& path, size_t size,
                      const std::function<void(uint8_t*)>& init, const CreateOptions& options,
                      bool* existed);

// Maps an existing file whole; fails when it is missing or smaller than min_size.
Mapping OpenMapping(const std::filesystem::path& path, size_t min_size,
                    bool keep_descriptor = false);

// Maps the file `fd` over the view [data, data + size) at the same address, so that a
// view whose pages were given zero memory after a cut shares the file again. The
// file's bytes replace the view's. False when the file is shorter than the view or the
// mapping failed (the view then stays as it was).
bool MapOver(uint8_t* data, size_t size, int fd);

// Whether `path` still names the file `fd` (its device and inode). When it does not
// (another process renamed the file away, or put another file there), links the file
// back under the name, replacing what stands there. 0 when the name was the file's, 1
// when it was put back, -1 when it could not be (a file removed outright has no link
// left to make: the processes that have it open keep it, the others find none).
int RestoreName(int fd, const std::filesystem::path& path);
// Unmaps, and closes a kept descriptor.
void Unmap(Mapping& mapping);

}  // namespace vmr::platform::detail
