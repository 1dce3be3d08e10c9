/*
 * Makes a unique directory under /tmp and points VMR_ROOT at it for the object's life, then
 * restores the old value and removes the tree.
 */
#include "testing/temp_root.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace vmr::testing {

TempRoot::TempRoot() {
  std::string templ = "/tmp/vmr-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  path_ = templ;
  if (const char* old = std::getenv("VMR_ROOT")) previous_ = old;
  ::setenv("VMR_ROOT", path_.c_str(), 1);
}

TempRoot::~TempRoot() {
  if (previous_) {
    ::setenv("VMR_ROOT", previous_->c_str(), 1);
  } else {
    ::unsetenv("VMR_ROOT");
  }
  // The error_code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace vmr::testing
