// A named shared memory block (a file mapping): a file under the machine root,
// mapped with mmap. Every process that opens the name sees the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vmr::platform {

class SharedBlock {
 public:
  // Creates the block, or opens it when it exists already (then `*existed` is set,
  // and a block smaller than `size` is grown). New bytes are zero.
  static std::unique_ptr<SharedBlock> Create(const std::string& name, size_t size,
                                             bool* existed = nullptr);
  // Opens an existing block for reading and writing; nullptr when there is none.
  static std::unique_ptr<SharedBlock> Open(const std::string& name);
  // Removes the name; processes that mapped it keep their view.
  static void Remove(const std::string& name);

  ~SharedBlock();
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  const std::string& name() const { return name_; }

 private:
  SharedBlock(std::string name, uint8_t* data, size_t size);
  std::string name_;
  uint8_t* data_;
  size_t size_;
};

}  // namespace vmr::platform
