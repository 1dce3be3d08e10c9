/*
 * Checks how a program-style library name becomes a shared-object file name, and that
 * Library::Load finds that file in the suite's library folder. The name mapping runs as a
 * parameterized suite of FileNameCase values. The load tests resolve a function through
 * Library::Function, use dladdr to confirm which file supplied it, and check that a failed load
 * leaves a message in Library::LastError.
 */
#include "platform/library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/install_layout.h"

namespace vmr::platform {
namespace {

struct FileNameCase {
  std::string name;
  std::string file;
  // Lets gtest label each case by its input name.
  friend void PrintTo(const FileNameCase& c, std::ostream* os) { *os << c.name; }
};

class PlatformLibraryFileNameTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(PlatformLibraryFileNameTest, MapsProgramNamesToSharedObjects) {
  EXPECT_EQ(LibraryFileName(GetParam().name), GetParam().file);
}

// A ".dll" suffix in any case is dropped, the name is lowercased and wrapped in "lib" and ".so",
// and a Windows folder path is dropped, so "C:\\WINNT\\system32\\RASAPI32.DLL" gives
// "librasapi32.so". A name already ending in ".so" passes through unchanged, path included.
INSTANTIATE_TEST_SUITE_P(
    Names, PlatformLibraryFileNameTest,
    ::testing::Values(FileNameCase{"herald", "libherald.so"},
                      FileNameCase{"herald.dll", "libherald.so"},
                      FileNameCase{"HERALD.DLL", "libherald.so"},
                      FileNameCase{"VxmApi.Dll", "libvxmapi.so"},
                      FileNameCase{"C:\\WINNT\\system32\\RASAPI32.DLL", "librasapi32.so"},
                      FileNameCase{"libcourier.so", "libcourier.so"},
                      FileNameCase{"/opt/vmr/libringup.so", "/opt/vmr/libringup.so"}));

TEST(PlatformLibraryTest, LoadsALibraryFromTheSuitesLibraryFolderAndFindsItsFunctions) {
  // The test program runs from bin/, its library lies in lib/vmr/ as installed.
  auto lib = Library::Load("VMR_PLATFORM_TESTLIB.DLL");
  ASSERT_TRUE(lib) << Library::LastError();
  auto twice = lib->Function<int (*)(int)>("vmr_test_twice");
  ASSERT_NE(twice, nullptr);
  Dl_info info{};
  // dladdr reports the file the function came from, proving the load took the copy in
  // LibraryFolder.
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(twice), &info), 0);
  EXPECT_EQ(std::filesystem::path(info.dli_fname), LibraryFolder() / "libvmr_platform_testlib.so");
  EXPECT_EQ(twice(21), 42);
  // A missing symbol yields nullptr while the library stays loaded.
  EXPECT_EQ(lib->Symbol("vmr_no_such_function"), nullptr);
}

TEST(PlatformLibraryTest, AMissingLibrarySaysWhy) {
  EXPECT_FALSE(Library::Load("vmr_no_such_library.dll"));
  EXPECT_FALSE(Library::LastError().empty());
  // A name that is only an extension does not load either.
  EXPECT_FALSE(Library::Load(".dll"));
}

}  // namespace
}  // namespace vmr::platform
