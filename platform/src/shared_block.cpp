#include "platform/shared_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include "platform/machine_root.h"
#include "platform/src/mapped_file.h"

namespace vmr::platform {
namespace {
constexpr const char* kKind = "shm";
}

std::unique_ptr<SharedBlock> SharedBlock::Create(const std::string& name, size_t size,
                                                 bool* existed) {
  detail::CreateOptions options;
  options.grow = true;
  detail::Mapping m = detail::CreateMapping(ObjectPath(kKind, name), size, nullptr, options,
                                            existed);
  if (!m) return nullptr;
  return std::unique_ptr<SharedBlock>(new SharedBlock(name, m.data, m.size));
}

std::unique_ptr<SharedBlock> SharedBlock::Open(const std::string& name) {
  detail::Mapping m = detail::OpenMapping(ObjectPath(kKind, name), 1);
  if (!m) return nullptr;
  return std::unique_ptr<SharedBlock>(new SharedBlock(name, m.data, m.size));
}

void SharedBlock::Remove(const std::string& name) { ::unlink(ObjectPath(kKind, name).c_str()); }

SharedBlock::SharedBlock(std::string name, uint8_t* data, size_t size)
    : name_(std::move(name)), data_(data), size_(size) {}

SharedBlock::~SharedBlock() { ::munmap(data_, size_); }

}  // namespace vmr::platform
