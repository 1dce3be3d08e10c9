// A named shared memory block (a file mapping): a file under the machine root,
// mapped with mmap. Every process that opens the name sees the same bytes.
//
// Any process of the machine's group may cut the file short. A touch of the mapping
// past the file's end then lands on private zero memory instead of ending the process
// (SIGBUS), and no longer reaches the other processes. A program that serves a block
// (a service, anything run as root) goes through Read and Write, which use the file
// and stay shared, and looks at FileSize to publish a block cut short again. One that
// owns a block it uses through its mapping mends it with RestoreIfCut, and the other
// processes that use it through theirs share it again with Rejoin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/cut_repair.h"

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

  // Copies `length` bytes at `offset` into `buffer`. False (the missing bytes zero)
  // when the range lies outside the block or the file has been cut short before it.
  bool Read(size_t offset, void* buffer, size_t length) const;
  // Writes `length` bytes at `offset`; a file cut short grows back (zeros before the
  // bytes). False when the range lies outside the block or the write failed.
  bool Write(size_t offset, const void* data, size_t length);
  // The file's size now, which another process may have made smaller than size().
  size_t FileSize() const;
  // True while the block's name still leads to this very file; false once another
  // process renamed or removed it, or laid another file or a link in its place (a
  // process opening the name no longer meets this block). The owner then makes the
  // block anew under its name.
  bool NameLeadsHere() const;
  // For the block's owner: when the file was cut short, writes this process's view of
  // the block into it (grown back to size()), and maps the file over the view again so
  // that the view is shared once more. A size check when nothing happened. Not while
  // another thread of this process uses the view.
  CutRepair RestoreIfCut();
  // For the block's owner: when its name no longer names this file (another process
  // renamed or removed it, or put another file there), puts this file back under it.
  CutRepair RestoreName();
  // For any other process: when this view lost pages to a cut and the file is whole
  // again, maps it over the view (the file's bytes win). True when it did; a flag check
  // when nothing happened.
  bool Rejoin();

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  const std::string& name() const { return name_; }

 private:
  SharedBlock(std::string name, uint8_t* data, size_t size, int fd);
  std::string name_;
  uint8_t* data_;
  size_t size_;
  int fd_;
  bool detached_ = false;  // the view lost pages to a cut and does not share the file yet
};

}  // namespace vmr::platform
