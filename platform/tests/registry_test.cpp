/*
 * Tests Registry, which keeps hives, keys and typed values in a registry.json file under the root
 * directory. String, dword and binary values round-trip, and names compare without case but keep
 * the spelling they were created with. Enumeration follows creation order, and deleting a key
 * removes its subkeys. A missing root reads as empty until a write creates it, and a damaged file
 * fails calls and is left unchanged. Writers in separate processes running at once lose no values.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/tests/test_util.h"
#include "testing/temp_root.h"

namespace vmr::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\VMRArrayManagement";

// Fixture owning a TempRoot. ReadFile and WriteFile reach the registry file in binary mode, so the
// corrupt-file cases can compare it byte for byte.
class PlatformRegistryTest : public ::testing::Test {
 protected:
  std::string ReadFile() const {
    std::ifstream in(root_.path() / "registry.json", std::ios::binary);
    // A missing file yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFile(const std::string& text) const {
    std::ofstream(root_.path() / "registry.json", std::ios::binary) << text;
  }
  testing::TempRoot root_;
};

TEST_F(PlatformRegistryTest, ValuesOfEveryTypeComeBackAsStored) {
  // Ten bytes ending in two non-ASCII ones, then five bytes starting with a NUL. The length
  // arguments keep the NUL, so the value is only equal on read-back if raw bytes are stored rather
  // than a C string.
  const std::string odd_bytes = std::string("Corvane \xe9\xff", 10) + std::string("\0tail", 5);
  ASSERT_EQ(Registry::SetString(kLocalMachine, kServiceKey, "SharedMemName", "VmrBlock"), kRegOk);
  ASSERT_EQ(Registry::SetString(kLocalMachine, kServiceKey, "Org", odd_bytes), kRegOk);
  ASSERT_EQ(Registry::SetString(kLocalMachine, kServiceKey, "Empty", ""), kRegOk);
  // The largest dword must come back without sign or width loss.
  ASSERT_EQ(Registry::SetDword(kLocalMachine, kServiceKey, "Max", 0xffffffffu), kRegOk);
  ASSERT_EQ(Registry::SetBinary(kLocalMachine, kServiceKey, "Blob", {0, 1, 0xfe, 0xff}), kRegOk);

  EXPECT_EQ(Registry::QueryString(kLocalMachine, kServiceKey, "SharedMemName"), "VmrBlock");
  EXPECT_EQ(Registry::QueryString(kLocalMachine, kServiceKey, "Org"), odd_bytes);
  EXPECT_EQ(Registry::QueryString(kLocalMachine, kServiceKey, "Empty"), "");
  EXPECT_EQ(Registry::QueryDword(kLocalMachine, kServiceKey, "Max"), 0xffffffffu);
  auto blob = Registry::Query(kLocalMachine, kServiceKey, "Blob");
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->type, RegType::kBinary);
  EXPECT_EQ(blob->bytes, (std::vector<uint8_t>{0, 1, 0xfe, 0xff}));

  // A value read as another type is absent; so is one never written.
  EXPECT_FALSE(Registry::QueryDword(kLocalMachine, kServiceKey, "SharedMemName"));
  EXPECT_FALSE(Registry::QueryString(kLocalMachine, kServiceKey, "Max"));
  EXPECT_FALSE(Registry::Query(kLocalMachine, kServiceKey, "Missing"));
  // The same key path in the current-user hive holds nothing, so hives are separate.
  EXPECT_FALSE(Registry::Query(kCurrentUser, kServiceKey, "SharedMemName"));
  // Nothing of a replaced file is left behind.
  EXPECT_FALSE(fs::exists(root_.path() / "registry.json.new"));
}

TEST_F(PlatformRegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
  ASSERT_EQ(Registry::SetString(kLocalMachine, "Software\\Corvane", "SharedMemName", "one"), kRegOk);
  // The lower-case hive, key and value names reach the same value as the first write, which the
  // read below shows was replaced.
  ASSERT_EQ(Registry::SetString("hkey_local_machine", "SOFTWARE\\corvane", "sharedmemname", "two"),
            kRegOk);
  EXPECT_EQ(Registry::QueryString(kLocalMachine, "software\\CORVANE", "SHAREDMEMNAME"), "two");

  RegValue v;
  // Enumeration shows the spelling of the first write, and index 1 is past the single value.
  ASSERT_EQ(Registry::EnumValue(kLocalMachine, "Software\\Corvane", 0, &v), kRegOk);
  EXPECT_EQ(v.name, "SharedMemName");
  EXPECT_EQ(Registry::EnumValue(kLocalMachine, "Software\\Corvane", 1, &v), kRegNoMoreItems);
  std::string name;
  ASSERT_EQ(Registry::EnumKey(kLocalMachine, "SOFTWARE", 0, &name), kRegOk);
  EXPECT_EQ(name, "Corvane");
  // An empty key path names the hive itself, so its first subkey is listed.
  ASSERT_EQ(Registry::EnumKey(kLocalMachine, "", 0, &name), kRegOk);
  EXPECT_EQ(name, "Software");
  // Empty parts of a path are ignored.
  EXPECT_TRUE(Registry::KeyExists(kLocalMachine, "\\Software\\\\Corvane\\"));
}

TEST_F(PlatformRegistryTest, EnumerationFollowsCreationOrder) {
  // Keys and values are created in a non-alphabetical order, so a sorted enumeration would fail
  // the checks below.
  for (const char* n : {"Zeta", "alpha", "Mid"}) {
    ASSERT_EQ(Registry::SetDword(kLocalMachine, "K", n, 1), kRegOk);
    ASSERT_EQ(Registry::CreateKey(kLocalMachine, std::string("K\\") + n), kRegOk);
  }
  // Rewriting a value keeps its place.
  ASSERT_EQ(Registry::SetDword(kLocalMachine, "K", "ZETA", 2), kRegOk);
  std::vector<std::string> values, keys;
  RegValue v;
  // Indices are walked from 0 until the first result other than kRegOk.
  for (uint32_t i = 0; Registry::EnumValue(kLocalMachine, "K", i, &v) == kRegOk; ++i) {
    values.push_back(v.name);
  }
  std::string name;
  for (uint32_t i = 0; Registry::EnumKey(kLocalMachine, "K", i, &name) == kRegOk; ++i) {
    keys.push_back(name);
  }
  EXPECT_EQ(values, (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
  EXPECT_EQ(keys, (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
  EXPECT_EQ(Registry::QueryDword(kLocalMachine, "K", "zeta"), 2u);
  // Index 3 is one past the three entries and gives kRegNoMoreItems, while a key that does not
  // exist gives kRegNotFound.
  EXPECT_EQ(Registry::EnumValue(kLocalMachine, "K", 3, &v), kRegNoMoreItems);
  EXPECT_EQ(Registry::EnumKey(kLocalMachine, "K", 3, &name), kRegNoMoreItems);
  EXPECT_EQ(Registry::EnumValue(kLocalMachine, "Nowhere", 0, &v), kRegNotFound);
  EXPECT_EQ(Registry::EnumKey(kLocalMachine, "Nowhere", 0, &name), kRegNotFound);
}

TEST_F(PlatformRegistryTest, DeletingKeysAndValues) {
  ASSERT_EQ(Registry::SetDword(kLocalMachine, "A\\B\\C", "v", 1), kRegOk);
  ASSERT_EQ(Registry::SetDword(kLocalMachine, "A\\B", "w", 2), kRegOk);
  // Value names match without case: deleting "W" removes "w", so the next delete finds nothing.
  EXPECT_EQ(Registry::DeleteValue(kLocalMachine, "A\\B", "W"), kRegOk);
  EXPECT_EQ(Registry::DeleteValue(kLocalMachine, "A\\B", "w"), kRegNotFound);
  EXPECT_EQ(Registry::DeleteValue(kLocalMachine, "A\\X", "w"), kRegNotFound);
  // Deleting "a\\b" removes B together with its subkey C but leaves the parent A.
  EXPECT_EQ(Registry::DeleteKey(kLocalMachine, "a\\b"), kRegOk);
  EXPECT_FALSE(Registry::KeyExists(kLocalMachine, "A\\B\\C"));
  EXPECT_FALSE(Registry::KeyExists(kLocalMachine, "A\\B"));
  EXPECT_TRUE(Registry::KeyExists(kLocalMachine, "A"));
  EXPECT_EQ(Registry::DeleteKey(kLocalMachine, "A\\B"), kRegNotFound);
  // An empty key path or an empty hive name is a bad key, not a missing one.
  EXPECT_EQ(Registry::DeleteKey(kLocalMachine, ""), kRegBadKey);
  EXPECT_EQ(Registry::CreateKey("", "A"), kRegBadKey);
  std::string too_deep;
  // Six hundred levels is more than the registry accepts, the same depth as the "keys too deep"
  // file case.
  for (int i = 0; i < 600; ++i) too_deep += "k\\";
  EXPECT_EQ(Registry::CreateKey(kLocalMachine, too_deep), kRegBadKey);
}

TEST_F(PlatformRegistryTest, AMachineWithoutRegistryHasNoKeys) {
  ::setenv("VMR_ROOT", (root_.path() / "not-made-yet").c_str(), 1);
  EXPECT_FALSE(Registry::KeyExists(kLocalMachine, kServiceKey));
  EXPECT_FALSE(Registry::QueryString(kLocalMachine, kServiceKey, "SharedMemName"));
  RegValue v;
  EXPECT_EQ(Registry::EnumValue(kLocalMachine, kServiceKey, 0, &v), kRegNotFound);
  EXPECT_FALSE(fs::exists(root_.path() / "not-made-yet"));
  // The first write creates the missing directory.
  EXPECT_EQ(Registry::CreateKey(kLocalMachine, kServiceKey), kRegOk);
  EXPECT_TRUE(Registry::KeyExists(kLocalMachine, kServiceKey));
}

// Parameter of the corrupt-file test: a label and the exact file text; PrintTo makes gtest show
// each case by its label.
struct CorruptCase {
  std::string what;
  std::string text;
  friend void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.what; }
};

class PlatformCorruptRegistryTest : public PlatformRegistryTest,
                                    public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(PlatformCorruptRegistryTest, ReportsAnIoErrorAndLeavesTheFileAlone) {
  WriteFile(GetParam().text);
  // Reads of a damaged file report absence, while enumeration and every write return kRegIoError
  // and nothing is rewritten.
  EXPECT_FALSE(Registry::KeyExists(kLocalMachine, "A"));
  EXPECT_FALSE(Registry::Query(kLocalMachine, "A", "v"));
  RegValue v;
  std::string name;
  EXPECT_EQ(Registry::EnumValue(kLocalMachine, "A", 0, &v), kRegIoError);
  EXPECT_EQ(Registry::EnumKey(kLocalMachine, "", 0, &name), kRegIoError);
  EXPECT_EQ(Registry::SetDword(kLocalMachine, "A", "v", 1), kRegIoError);
  EXPECT_EQ(Registry::CreateKey(kLocalMachine, "B"), kRegIoError);
  EXPECT_EQ(Registry::DeleteKey(kLocalMachine, "A"), kRegIoError);
  EXPECT_EQ(ReadFile(), GetParam().text);
}

// The outermost object is the hive, so the file holds a hive with depth nested keys below it;
// Nested(600) matches the 600 levels CreateKey rejects.
std::string Nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += R"({"name":"k","values":[],"keys":[)";
  text += R"({"name":"k","values":[],"keys":[]})";
  for (int i = 0; i < depth; ++i) text += "]}";
  return R"({"format":1,"hives":[)" + text + "]}";
}

// Opening and closing text of a file whose single hive "H" holds the one value placed between
// them.
const std::string kHive = R"({"format":1,"hives":[{"name":"H","values":[)";
const std::string kHiveEnd = R"(],"keys":[]}]})";

// Each case breaks one rule: the top-level shape, the format number, a field's JSON type, a dword
// outside 0 to 4294967295, binary data not in hex, an unknown type code, a malformed hex name,
// nesting past the depth limit, or 100000 unmatched brackets.
INSTANTIATE_TEST_SUITE_P(
    Files, PlatformCorruptRegistryTest,
    ::testing::Values(
        CorruptCase{"not json", "not json {"},
        CorruptCase{"empty file", ""},
        CorruptCase{"an array", "[]"},
        CorruptCase{"another format", R"({"format":2,"hives":[]})"},
        CorruptCase{"hives not a list", R"({"format":1,"hives":{}})"},
        CorruptCase{"name a number", R"({"format":1,"hives":[{"name":5,"values":[],"keys":[]}]})"},
        CorruptCase{"negative dword", kHive + R"({"name":"v","type":4,"data":-1})" + kHiveEnd},
        CorruptCase{"dword too big", kHive + R"({"name":"v","type":4,"data":4294967296})" + kHiveEnd},
        CorruptCase{"binary not hex", kHive + R"({"name":"v","type":3,"data":"abc"})" + kHiveEnd},
        CorruptCase{"unknown type", kHive + R"({"name":"v","type":9,"data":""})" + kHiveEnd},
        CorruptCase{"bad hex name",
                    R"({"format":1,"hives":[{"name":{"hex":"zz"},"values":[],"keys":[]}]})"},
        CorruptCase{"keys too deep", Nested(600)},
        CorruptCase{"brackets only", std::string(100000, '[')}));

// Two forked children and this process each set 60 distinct values under one key at the same time.
// A write based on a stale read of the file would drop the others' values and fail the count.
TEST_F(PlatformRegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kPerWriter = 60;
  auto writer = [](const std::string& prefix) {
    for (int i = 0; i < kPerWriter; ++i) {
      // The writer stops at its first failure and returns 1, which becomes a child's exit status.
      if (Registry::SetDword(kLocalMachine, "Shared", prefix + std::to_string(i),
                             static_cast<uint32_t>(i)) != kRegOk) {
        return 1;
      }
    }
    return 0;
  };
  pid_t a = test::ForkChild([&] { return writer("a"); });
  pid_t b = test::ForkChild([&] { return writer("b"); });
  EXPECT_EQ(writer("p"), 0);
  EXPECT_EQ(test::WaitChild(a), 0);
  EXPECT_EQ(test::WaitChild(b), 0);
  int count = 0;
  RegValue v;
  while (Registry::EnumValue(kLocalMachine, "Shared", static_cast<uint32_t>(count), &v) == kRegOk) {
    ++count;
  }
  // All 3 × 60 = 180 values must be present, and the last value of each writer is checked too.
  EXPECT_EQ(count, 3 * kPerWriter);
  for (const char* prefix : {"a", "b", "p"}) {
    EXPECT_EQ(Registry::QueryDword(kLocalMachine, "Shared", std::string(prefix) + "59"), 59u);
  }
}

}  // namespace
}  // namespace vmr::platform
