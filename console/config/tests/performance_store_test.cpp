// The performance settings, their store and their file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "console/config/performance/cache_settings.h"
#include "console/config/performance/performance_store.h"
#include "platform/bytes.h"
#include "platform/persist/collectable.h"
#include "testing/damaged_file.h"

namespace vmr::console::config {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes of a settings file, built field by field.
struct FileImage {
  // Holds the file in the order the builder calls are chained; each method returns *this, so a
  // whole file is one expression.
  Bytes bytes;
  // Appends v as the four bytes platform::StoreU32 writes for it.
  FileImage& U32(uint32_t v) {
    uint8_t b[4];
    platform::StoreU32(b, v);
    bytes.insert(bytes.end(), b, b + 4);
    return *this;
  }
  // The signed value goes through uint16_t, so a negative one keeps its bit pattern in the two
  // bytes.
  FileImage& I16(int16_t v) {
    uint8_t b[2];
    platform::StoreU16(b, static_cast<uint16_t>(v));
    bytes.insert(bytes.end(), b, b + 2);
    return *this;
  }
  // Adds the characters with no length and no terminator, which lets cases place stray or foreign
  // bytes anywhere.
  FileImage& Raw(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  // One record is the marker "$##$", the four values in argument order, the two-byte predefined
  // flag, then the name's length and its unterminated bytes; the round trip below shows the second
  // value loading as look_ahead and the flag as predefined.
  FileImage& Record(std::string_view name, uint32_t d, uint32_t l, uint32_t wb, uint32_t wt,
                    int16_t predefined = 0) {
    Raw("$##$").U32(d).U32(l).U32(wb).U32(wt).I16(predefined).U32(static_cast<uint32_t>(name.size()));
    return Raw(name);
  }
};

// Each test gets its own mkdtemp folder, so the store's file, its aside copies and any links start
// absent and are all removed at TearDown.
class PerformanceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/vmr-perf-XXXXXX";
    folder_ = ::mkdtemp(tmpl);
    path_ = folder_ + "/" + kPerformanceFile;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // Opens without append, so earlier bytes are replaced; an empty vector leaves an empty file,
  // which is not the same as no file.
  void Write(const Bytes& bytes) {
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  }
  // A missing file reads as an empty vector.
  Bytes Read() const {
    std::ifstream in(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Lists the names in the store's own order, which the tests expect to be name order.
  static std::vector<std::string> Names(const RUIPerformanceStore& s) {
    std::vector<std::string> out;
    for (const auto& p : s.Settings()) out.push_back(p->name);
    return out;
  }

  std::string folder_;
  std::string path_;
};

TEST_F(PerformanceStoreTest, FileRoundTripsByteForByte) {
  // The header is the default index (1, naming "File server") then the record count (3); the names
  // are already in name order, so the save below need not reorder them.
  const Bytes file = FileImage()
                         .U32(1)
                         .U32(3)
                         .Record("Database", 0, 8, 32, 16, 1)
                         .Record("File server", 1, 16, 16, 16)
                         .Record("Video", 0, 64, 8, 8)
                         .bytes;
  Write(file);
  RUIPerformanceStore store(path_);
  EXPECT_EQ(Names(store), (std::vector<std::string>{"Database", "File server", "Video"}));
  ASSERT_NE(store.Default(), nullptr);
  EXPECT_EQ(store.Default()->name, "File server");
  // After a load, the current setting starts out as the default.
  EXPECT_EQ(store.Current(), store.Default());
  EXPECT_EQ(store.At(0)->predefined, 1);
  EXPECT_EQ(store.At(2)->look_ahead, 64u);
  // With the file gone, the equality below holds only if Save wrote every byte itself.
  std::filesystem::remove(path_);
  ASSERT_TRUE(store.Save());
  EXPECT_EQ(Read(), file);
}

// What a damaged file loads as: the settings before the damage, and a default only
// when its index names one of them.
TEST_F(PerformanceStoreTest, DamagedFilesLoadWhatPrecedesTheDamage) {
  // Default index 1 names "B", so any case that loses B must also lose the default.
  const FileImage two = FileImage().U32(1).U32(2).Record("A", 1, 2, 3, 4).Record("B", 5, 6, 7, 8);
  Bytes cut_body = two.bytes;
  // B's record ends with a 4-byte name length and the 1-byte name, so cutting 3 bytes drops the
  // name and two length bytes: A loads, B does not, and index 1 no longer names a setting.
  cut_body.resize(cut_body.size() - 3);
  // Default index 0 and a count of 2, but the second marker stops after "$#": A loads and stays
  // the default.
  Bytes cut_marker = FileImage().U32(0).U32(2).Record("A", 1, 2, 3, 4).Raw("$#").bytes;
  struct Case {
    const char* what;
    Bytes file;
    std::vector<std::string> names;
    std::string default_name;  // empty: none
    bool damaged;              // not read whole: kept aside at the next save
  };
  // Neither count nor index is trusted: loading stops at the first record it cannot read whole, an
  // index past the loaded settings gives no default, and damaged is set for cut records or bytes
  // left over, not for an index out of range.
  const Case cases[] = {
      {"missing file", {}, {}, "", false},
      {"header only, count 0", FileImage().U32(0).U32(0).bytes, {}, "", false},
      {"header cut short", FileImage().U32(0).bytes, {}, "", true},
      {"second record cut short", cut_body, {"A"}, "", true},
      {"marker cut short", cut_marker, {"A"}, "A", true},
      {"two stray bytes before a marker",
       FileImage().U32(0).U32(1).Raw("xy").Record("A", 1, 2, 3, 4).bytes, {"A"}, "A", true},
      {"default index past the records",
       FileImage().U32(5).U32(3).Record("A", 1, 2, 3, 4).Record("B", 1, 2, 3, 4).Record("C", 1, 2, 3, 4).bytes,
       {"A", "B", "C"}, "", false},
      {"count larger than the records", FileImage().U32(0).U32(1000000).Record("A", 1, 2, 3, 4).bytes,
       {"A"}, "A", true},
      {"count smaller than the records",
       FileImage().U32(0).U32(1).Record("A", 1, 2, 3, 4).Record("B", 1, 2, 3, 4).bytes, {"A"}, "A", true},
      // A name longer than the record's 128-byte buffer is a damaged record.
      {"name length over 127",
       FileImage().U32(0).U32(2).Record("A", 1, 2, 3, 4).Record(std::string(200, 'n'), 1, 2, 3, 4).bytes,
       {"A"}, "A", true},
      {"name length of 127", FileImage().U32(0).U32(1).Record(std::string(127, 'n'), 1, 2, 3, 4).bytes,
       {std::string(127, 'n')}, std::string(127, 'n'), false},
      // A file of another layout (16-bit counts, no markers) holds no record.
      {"other layout", Bytes{1, 0, 2, 0, 'A', 0, 1, 2, 3, 4, 'B', 0, 5, 6, 7, 8}, {}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared before every case because the store's constructor creates a missing file, which
    // would otherwise reach the next case.
    std::filesystem::remove(path_);
    // Only the missing-file case writes nothing; writing its empty bytes would give an empty file
    // instead.
    if (std::string(c.what) != "missing file") Write(c.file);
    RUIPerformanceStore store(path_);
    EXPECT_EQ(Names(store), c.names);
    // An empty default_name means the store must answer null.
    if (!c.default_name.empty()) {
      ASSERT_NE(store.Default(), nullptr);
      EXPECT_EQ(store.Default()->name, c.default_name);
    } else {
      EXPECT_EQ(store.Default(), nullptr);
    }
    EXPECT_EQ(store.Damaged(), c.damaged);
  }
}

// Every damaged form of the file through the console's start and exit: the start
// never blocks nor grows without bound, keeps the settings it can read, and at exit
// the file as it was goes aside (a copy kept before is never replaced) before the
// settings are written anew, so nothing the administrator set is lost to a shorter
// list.
TEST_F(PerformanceStoreTest, ADamagedFileIsKeptAsideBeforeTheSettingsAreSavedAtExit) {
  // The sound two-record file each damage form starts from; it goes in as a string because
  // MakeDamaged takes text.
  const Bytes sound = FileImage().U32(1).U32(2).Record("Alpha", 1, 2, 3, 4).Record("Beta", 5, 6, 7, 8).bytes;
  const std::string sound_text(sound.begin(), sound.end());
  // Counts the forms that left an aside copy; the count picks each copy's name.
  int kept = 0;
  std::string first_kept;
  for (const auto& form : vmr::testing::DamagedForms()) {
    SCOPED_TRACE(form.name);
    vmr::testing::MakeDamaged(path_, form.damage, sound_text);
    // The bytes on disk before the console starts, which the aside copy must equal.
    const std::string damaged = vmr::testing::FileBytes(path_);
    std::vector<std::string> loaded;
    {
      PerformanceStoreLifetime lifetime(folder_);
      loaded = Names(*GetPerformanceStore());
      GetPerformanceStore()->Add(std::make_unique<RUIPerformanceSetting>("Added", 0, 0, 0, 0));
    }
    // What was read (the intact records) and what was added are in the new file.
    RUIPerformanceStore after(path_);
    // What loaded plus "Added", sorted because the store keeps name order.
    std::vector<std::string> expected = loaded;
    expected.push_back("Added");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(after), expected);
    // The file written at exit must read whole, whatever the damage was.
    EXPECT_FALSE(after.Damaged());
    // For the empty form no aside copy is looked for or counted.
    if (form.damage == vmr::testing::Damage::kEmpty) continue;
    // Kept 1 gives ".bad", kept 2 gives ".bad.2", kept 3 gives ".bad.3".
    const std::string name = path_ + (++kept == 1 ? ".bad" : ".bad." + std::to_string(kept));
    // symlink_status checks the name itself without following a link, so a copy that is a link
    // still counts as present.
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(name))) << name;
    EXPECT_EQ(vmr::testing::FileBytes(name), damaged);
    if (kept == 1) first_kept = damaged;
  }
  // After every later form ".bad" still holds the first form's bytes, so no later save replaced
  // it.
  EXPECT_EQ(vmr::testing::FileBytes(path_ + ".bad"), first_kept);
}

TEST_F(PerformanceStoreTest, MissingFileIsCreatedEmptyAndAnEmptyStoreLeavesTheFileAlone) {
  {
    RUIPerformanceStore store(path_);
    EXPECT_EQ(store.Count(), 0);
  }
  // Building the store alone creates a missing file.
  EXPECT_TRUE(std::filesystem::exists(path_));
  // Deleting every setting and leaving keeps the old file, so they come back.
  const Bytes file = FileImage().U32(0).U32(1).Record("Keep", 1, 2, 3, 4).bytes;
  Write(file);
  {
    RUIPerformanceStore store(path_);
    // Removing the only setting, which was also the default, leaves no default.
    auto gone = store.Remove(store.At(0));
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(store.Default(), nullptr);
    // Save reports success, yet, as checked next, a store with no settings leaves the old file's
    // bytes as they were.
    EXPECT_TRUE(store.Save());
  }
  EXPECT_EQ(Read(), file);
  RUIPerformanceStore again(path_);
  EXPECT_EQ(Names(again), (std::vector<std::string>{"Keep"}));
}

TEST_F(PerformanceStoreTest, SaveReplacesTheFileInsteadOfRewritingIt) {
  Write(FileImage().U32(0).U32(1).Record("Old", 1, 2, 3, 4).bytes);
  // A second name for the old file: a rewrite in place would change it too.
  const std::string other = folder_ + "/old-link";
  // A hard link shares the file's contents, so writing into path_ in place would show through
  // other.
  ASSERT_EQ(::link(path_.c_str(), other.c_str()), 0);
  const Bytes old = Read();
  RUIPerformanceStore store(path_);
  store.Add(std::make_unique<RUIPerformanceSetting>("New", 5, 6, 7, 8));
  ASSERT_TRUE(store.Save());
  std::ifstream in(other, std::ios::binary);
  // The link keeps the old bytes while path_ has new ones, so Save put a new file under path_'s
  // name.
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), old);
  EXPECT_NE(Read(), old);
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
}

// The file keeps the default by its place in name order; a rename that changes the
// order must not bring back another default at the next start.
TEST_F(PerformanceStoreTest, RenameKeepsNameOrderAndTheDefault) {
  RUIPerformanceStore store(path_);
  RUIPerformanceSetting* a = store.Add(std::make_unique<RUIPerformanceSetting>("Alpha", 1, 1, 1, 1));
  store.Add(std::make_unique<RUIPerformanceSetting>("Beta", 2, 2, 2, 2));
  // Alpha, at index 0, becomes the default.
  store.SetDefault(a, true);
  // A rename onto a name the store already holds is refused.
  EXPECT_FALSE(store.Rename(a, "Beta"));
  // "Zulu" sorts after "Beta", moving the setting from index 0 to 1; the reload finding Zulu as
  // default shows the saved index follows its new place.
  ASSERT_TRUE(store.Rename(a, "Zulu"));
  EXPECT_EQ(Names(store), (std::vector<std::string>{"Beta", "Zulu"}));
  ASSERT_TRUE(store.Save());
  RUIPerformanceStore again(path_);
  ASSERT_NE(again.Default(), nullptr);
  EXPECT_EQ(again.Default()->name, "Zulu");
}

TEST_F(PerformanceStoreTest, StoreOperations) {
  RUIPerformanceStore store(path_);
  // Added as b then a, yet name order puts a at index 0 and b at 1.
  RUIPerformanceSetting* b = store.Add(std::make_unique<RUIPerformanceSetting>("b", 1, 2, 3, 4));
  RUIPerformanceSetting* a = store.Add(std::make_unique<RUIPerformanceSetting>("a", 1, 2, 3, 4));
  // A second "a" is refused even with other values, and null comes back.
  EXPECT_EQ(store.Add(std::make_unique<RUIPerformanceSetting>("a", 9, 9, 9, 9)), nullptr);
  EXPECT_EQ(store.FindByName("a"), a);
  // Name lookup is exact: case and a trailing space both make it miss.
  EXPECT_EQ(store.FindByName("A"), nullptr);
  EXPECT_EQ(store.FindByName("a "), nullptr);
  // Both settings hold 1, 2, 3, 4, and the lookup answers the first in name order.
  EXPECT_EQ(store.FindByValues(1, 2, 3, 4), a);  // the first in name order
  EXPECT_EQ(store.FindByValues(1, 2, 3, 5), nullptr);
  // An index below 0 or at Count() gives null.
  EXPECT_EQ(store.At(-1), nullptr);
  EXPECT_EQ(store.At(2), nullptr);
  EXPECT_EQ(store.IndexOf(b), 1);
  store.SetDefault(b, true);
  // Clearing the default on a setting that is not the default leaves it at index 1.
  store.SetDefault(a, false);  // not the default: nothing changes
  EXPECT_EQ(store.GetDefaultIndex(), 1);
  store.SetDefault(b, false);
  EXPECT_EQ(store.GetDefaultIndex(), -1);
  // A setting the store does not hold is not removed, and the count stays 2.
  RUIPerformanceSetting outsider("x", 0, 0, 0, 0);
  EXPECT_EQ(store.Remove(&outsider), nullptr);
  EXPECT_EQ(store.Count(), 2);
  // SameValues compares values only; a and b differ in name.
  EXPECT_TRUE(a->SameValues(*b));
}

TEST_F(PerformanceStoreTest, LifetimeRegistersTheClassLoadsAndSavesAtExit) {
  Write(FileImage().U32(0).U32(1).Record("Start", 1, 2, 3, 4).bytes);
  {
    // While the lifetime lives the setting class is in the global factory and a store is current;
    // after it, both are gone.
    PerformanceStoreLifetime lifetime(folder_);
    EXPECT_TRUE(persist::Factory::Global().Has(kClassPerformanceSetting));
    EXPECT_EQ(persist::Factory::Global().NameOf(kClassPerformanceSetting), "RUIPerformanceSetting");
    ASSERT_NE(CurrentPerformanceStore(), nullptr);
    EXPECT_EQ(GetPerformanceStore()->Default()->name, "Start");
    GetPerformanceStore()->Add(std::make_unique<RUIPerformanceSetting>("Later", 0, 0, 0, 0));
  }
  EXPECT_FALSE(persist::Factory::Global().Has(kClassPerformanceSetting));
  EXPECT_EQ(CurrentPerformanceStore(), nullptr);
  RUIPerformanceStore again(path_);
  // The setting added during the lifetime was saved at its end and sorts before "Start".
  EXPECT_EQ(Names(again), (std::vector<std::string>{"Later", "Start"}));
}

TEST(CacheSettingsTest, NewRecordTakesTheDefaultSetting) {
  // A record built without a store takes fixed defaults.
  RCacheSettings plain;
  EXPECT_EQ(plain.look_ahead, 16u);
  EXPECT_EQ(plain.demand, 0u);
  EXPECT_EQ(plain.assigned_blocks, 3071u);
  EXPECT_EQ(plain.enabled, 1u);
  char tmpl[] = "/tmp/vmr-perf-XXXXXX";
  const std::string folder = ::mkdtemp(tmpl);
  {
    RUIPerformanceStore store(folder + "/" + kPerformanceFile);
    store.SetDefault(store.Add(std::make_unique<RUIPerformanceSetting>("Mail", 1, 4, 8, 12)), true);
    // Built from the store, the record takes the default setting's four values and its name.
    RCacheSettings c(&store);
    EXPECT_EQ(c.demand, 1u);
    EXPECT_EQ(c.look_ahead, 4u);
    EXPECT_EQ(c.write_back, 8u);
    EXPECT_EQ(c.write_through, 12u);
    EXPECT_EQ(c.setting_name, "Mail");
  }
  std::filesystem::remove_all(folder);
}

TEST(CacheSettingsTest, DerivedFigures) {
  struct Case {
    uint32_t block_size, assigned, unused, assigned_kb, unused_kb;
  };
  // The kilobyte figures fit blocks times block size over 2: 3071 × 8 / 2 = 12284 and 10 × 8 / 2 =
  // 40; since 0xFFFFFFFF × 2 / 2 comes back whole, the product is not cut to 32 bits before the
  // division.
  const Case cases[] = {
      {8, 3071, 10, 12284, 40},
      {1, 100, 10, 50, 0},                      // block size 1: no unused figure
      {0, 100, 10, 0, 0},
      {8, 10, 0x40000000, 40, 0},               // 4 x 2^30 does not fit in 32 bits
      {2, 4, 0xFFFFFFFF, 4, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    RCacheSettings s;
    s.block_size = c.block_size;
    s.assigned_blocks = c.assigned;
    s.unused_adapter_cache = c.unused;
    EXPECT_EQ(s.AssignedKb(), c.assigned_kb);
    EXPECT_EQ(s.UnusedKb(), c.unused_kb);
  }
  RCacheSettings off;
  // A change without apply switches caching off; setting apply as well no longer does.
  off.change = 1;
  EXPECT_TRUE(off.SwitchesCachingOff());
  off.apply = 1;
  EXPECT_FALSE(off.SwitchesCachingOff());
}

TEST(CacheSettingsTest, WireRecordRoundTrip) {
  const uint8_t wire[api::cache_record::kSize] = {0x00, 0x10, 0, 0, 5, 0, 0, 0, 8, 16, 1, 32, 24, 1, 3, 0, 0, 0};
  RCacheSettings s;
  // Reading then writing the same record must give back the input bytes unchanged.
  s.ReadWire(wire);
  EXPECT_EQ(s.assigned_blocks, 4096u);
  EXPECT_EQ(s.blocks_read, 4096u);
  EXPECT_EQ(s.unused_adapter_cache, 5u);
  EXPECT_EQ(s.block_size, 8u);
  EXPECT_EQ(s.look_ahead, 16u);
  EXPECT_EQ(s.demand, 1u);
  EXPECT_EQ(s.write_back, 32u);
  EXPECT_EQ(s.write_through, 24u);
  EXPECT_EQ(s.write_back_mode, 1u);
  uint8_t out[api::cache_record::kSize] = {};
  s.WriteWire(out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + sizeof out), std::vector<uint8_t>(wire, wire + sizeof wire));
  // With write_back_mode cleared, the mode byte is written as the write-through value.
  s.write_back_mode = 0;
  s.WriteWire(out);
  EXPECT_EQ(out[api::cache_record::kMode], api::cache_record::kModeWriteThrough);
}

}  // namespace
}  // namespace vmr::console::config
