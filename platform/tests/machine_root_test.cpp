/*
 * Tests how a machine's root folder is chosen from VMR_ROOT, and how ObjectPath and ObjectKey turn
 * a kind and an object name into a file path or a short key under that root. Each test makes a
 * testing::TempRoot. While it lives, MachineRoot() is expected to equal that temporary folder.
 * Tests that set VMR_ROOT themselves do so inside such a scope.
 */
#include "platform/machine_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "testing/temp_root.h"

namespace vmr::platform {
namespace {

namespace fs = std::filesystem;

TEST(PlatformMachineRootTest, FollowsTheEnvironmentAndFallsBackToTheDefault) {
  {
    testing::TempRoot root;
    EXPECT_EQ(MachineRoot(), root.path());
    ::setenv("VMR_ROOT", "", 1);
    // An empty VMR_ROOT counts as unset, so the default root is expected.
    EXPECT_EQ(MachineRoot(), fs::path("/var/lib/vmr"));
  }
  // The outer value is copied before unsetenv, because unsetenv may invalidate the string saved
  // points to. It is then restored so the unset does not leak into later tests.
  const char* saved = std::getenv("VMR_ROOT");
  std::string keep = saved != nullptr ? saved : "";
  ::unsetenv("VMR_ROOT");
  EXPECT_EQ(MachineRoot(), fs::path("/var/lib/vmr"));
  if (saved != nullptr) ::setenv("VMR_ROOT", keep.c_str(), 1);
}

struct NameCase {
  std::string name;
  std::string file;
  // gtest prints a parameter through PrintTo. The escaped file name is printed because the raw
  // name may hold a NUL or be empty.
  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.file; }
};

class PlatformObjectPathTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(PlatformObjectPathTest, EscapesWhatAFileNameCannotHold) {
  testing::TempRoot root;
  fs::path p = ObjectPath("event", GetParam().name);
  EXPECT_EQ(p, root.path() / "event" / GetParam().file);
  EXPECT_TRUE(fs::is_directory(root.path() / "event"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, PlatformObjectPathTest,
    ::testing::Values(NameCase{"RequestEvent", "RequestEvent"},
                      NameCase{"MiXeD case", "MiXeD case"},
                      NameCase{"a/b", "a%2Fb"},
                      NameCase{"Global\\Name", "Global%5CName"},
                      NameCase{std::string("a\0b", 3), "a%00b"},
                      NameCase{"50%", "50%25"},
                      NameCase{"a%2Fb", "a%252Fb"},  // never the same file as "a/b"
                      NameCase{"", "%"},
                      NameCase{".", "%2E"},
                      NameCase{"..", "%2E%2E"}));

TEST(PlatformObjectNameTest, LongNamesStayDistinctAndUsable) {
  testing::TempRoot root;
  std::string a(1000, 'x');
  std::string b = a;
  b.back() = 'y';
  // A 1000-character name cannot be a file name as it is, since common file systems stop at 255
  // bytes. Yet two names that differ only in their last character must still map to different
  // files.
  fs::path pa = ObjectPath("shm", a);
  fs::path pb = ObjectPath("shm", b);
  EXPECT_NE(pa, pb);
  EXPECT_LE(pa.filename().string().size(), 255u);
  EXPECT_LE(pb.filename().string().size(), 255u);
}

TEST(PlatformObjectKeyTest, IsShortStableAndTellsRootKindAndNameApart) {
  std::set<std::string> keys;
  std::string first;
  {
    testing::TempRoot root;
    // The key must come out the same on every call, so that separate processes naming one object
    // meet at it.
    first = ObjectKey("pipe", "Request");
    EXPECT_EQ(ObjectKey("pipe", "Request"), first);
    EXPECT_LT(first.size(), 100u);
    keys.insert(first);
    // Case, kind and a trailing NUL each change the key. With first and the key from the other
    // root, five distinct keys are expected.
    keys.insert(ObjectKey("pipe", "request"));
    keys.insert(ObjectKey("window", "Request"));
    keys.insert(ObjectKey("pipe", std::string("Request\0", 8)));
    // One root, however it is spelled.
    ::setenv("VMR_ROOT", (root.path().string() + "/").c_str(), 1);
    // The root spelled with a trailing "/", and then with "/./", must still give the first key.
    EXPECT_EQ(ObjectKey("pipe", "Request"), first);
    ::setenv("VMR_ROOT", (root.path().string() + "/./").c_str(), 1);
    EXPECT_EQ(ObjectKey("pipe", "Request"), first);
  }
  testing::TempRoot other;
  keys.insert(ObjectKey("pipe", "Request"));
  EXPECT_EQ(keys.size(), 5u);
}

TEST(PlatformObjectKeyTest, FitsASocketNameUnderADeepRoot) {
  testing::TempRoot root;
  fs::path deep = root.path() / std::string(200, 'd') / std::string(200, 'e');
  ::setenv("VMR_ROOT", deep.c_str(), 1);
  // A Unix socket path holds at most 108 bytes on Linux. The key must therefore stay short even
  // under a root of over 400 characters and with a 300-character name.
  EXPECT_LT(ObjectKey("pipe", std::string(300, 'n')).size(), 100u);
}

}  // namespace
}  // namespace vmr::platform
