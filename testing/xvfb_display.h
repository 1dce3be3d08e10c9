// A real X server for a test: Xvfb on a display number it picks itself, with no window
// manager, ended with the test. Where Xvfb is not installed the display is empty and
// the test skips what needs it (the offscreen tests run everywhere).
#pragma once

#include <sys/types.h>

#include <string>

namespace vmr::testing {

class XvfbDisplay {
 public:
  XvfbDisplay();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // ":N" once the server takes clients; empty when it could not be started.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace vmr::testing
