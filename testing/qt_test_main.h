// The main of the suite's Qt widget test programs: QTEST_MAIN's, except that
// - a program started without a display (neither DISPLAY nor WAYLAND_DISPLAY, and no
//   QT_QPA_PLATFORM chosen) runs on the offscreen platform, as ctest runs it, instead
//   of aborting when its application is made;
// - --gtest_list_tests lists its test functions (as -functions does), so that one
//   listing of every test program of the build takes these too.
#pragma once

#include <QtTest/QtTest>

#include <cstdlib>
#include <cstring>

namespace vmr::testing {

inline void PrepareQtTestProgram(int argc, char** argv) {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  static char functions[] = "-functions";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) argv[i] = functions;
  }
}

}  // namespace vmr::testing

#define VMR_QTEST_MAIN(TestObject) \
  QTEST_MAIN_WRAPPER(TestObject, vmr::testing::PrepareQtTestProgram(argc, argv); QTEST_MAIN_SETUP())
