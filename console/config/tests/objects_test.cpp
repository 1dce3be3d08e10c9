// The data objects decoded from tables of component records: display rows for every
// state, type and capability the records carry, the commands an array's state
// allows, and records that name more than they hold.
#include <gtest/gtest.h>

#include <memory>

#include "api/component_record.h"
#include "console/config/enclosure/enclosure_pages.h"
#include "console/config/objects/config_texts.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_channel.h"
#include "console/config/objects/ui_encl.h"
#include "console/config/objects/ui_scsi.h"
#include "console/config/objects/ui_server.h"
#include "console/config/objects/ui_spare.h"
#include "console/core/tests/store_fixture.h"
#include "platform/bytes.h"

namespace vmr::console::config {
namespace {

using api::ApiComponent;
using namespace api::comp;
using platform::StoreU16;
using platform::StoreU32;

// System number shared by every element key the fixture builds, so elements differ only by their
// element number.
constexpr int32_t kSys = 7;

// Starts a record of the given kind through the shared store fixture; any field a test does not
// store keeps whatever that helper left in it.
ApiComponent Rec(uint16_t kind) { return console::testing::MakeComponent(kind); }

// A store holding the elements of the objects under test, and the objects linked as
// the document links them.
class ObjectsTest : public console::testing::StoreTest {
 protected:
  // Stores a record for an element of type E under key (kSys, element), copying kElementRecordSize
  // bytes. Tests change a record by putting the same element again. Objects already made for that
  // element see the new bytes only after their Refresh, as the reconstruct-target disk and the
  // resized pool-spare drive show.
  template <typename E>
  void Put(int32_t element, const ApiComponent& r) {
    E e;
    e.SetKey(RElementKey(kSys, element));
    e.SetRecord(r.data(), kElementRecordSize);
    theDataStore->Dictionary(e.Type())->Insert(e);
  }
  // Creates a display object for the element, keeps it in owned_ and returns a raw pointer that
  // lives until owned_ is cleared or the fixture ends. The element need not have a record:
  // elements 99, 999 and 31 are made this way to reach the no-record paths.
  template <typename T>
  T* Make(int32_t element) {
    auto o = std::make_unique<T>(RElementKey(kSys, element));
    T* raw = o.get();
    owned_.push_back(std::move(o));
    return raw;
  }
  // Links both ways, because the objects look both up and down: an array finds its member disks
  // among its children, and a disk finds its arrays and its channel among its parents.
  static void Link(RUIData* upper, RUIData* lower) {
    lower->AddParent(upper);
    upper->AddChild(lower);
  }
  // Refreshes first so the row reflects the record now in the store. If the object gives no row,
  // this records a test failure and returns a default row.
  static RUIDisplayInfo Row(RUIData* o) {
    o->Refresh();
    RUIDisplayInfo row;
    EXPECT_TRUE(o->GetDisplayRow(row));
    return row;
  }

  // Adapter record with a fixed model and one channel, which the row shows as "1 Channels". The
  // limits set here come back as capability sentences: 8 arrays per model reads "Maximum arrays
  // per model is 8", and 12 pause units reads "Maximum Pause I/O timeout is 60 seconds".
  static ApiComponent Adapter(uint32_t flags, uint32_t flags2, uint32_t levels) {
    ApiComponent r = Rec(api::kKindAdapter);
    platform::StoreText(r.data() + adapter::kModel, adapter::kModelSize, "Osprey 3400");
    StoreU32(r.data() + adapter::kFlags, flags);
    StoreU32(r.data() + adapter::kFlags2, flags2);
    StoreU32(r.data() + adapter::kRaidLevels, levels);
    StoreU32(r.data() + adapter::kChannelCount, 1);
    r[adapter::kMaxArraysPerModel] = 8;
    r[adapter::kMaxDedicatedSparesPerArray] = 2;
    r[adapter::kMaxPauseUnits] = 12;
    return r;
  }
  // Disk record. The default of 2048 * 1000 blocks is shown as "1000 MB", so 2048 blocks make one
  // MB. Vendor and product are padded with spaces, and the row trims them to "TALLIS" and
  // "TL-18200W".
  static ApiComponent Disk(uint32_t state, uint16_t scsi_id, uint32_t blocks = 2048 * 1000) {
    ApiComponent r = Rec(api::kKindDevice);
    StoreU16(r.data() + device::kPeripheralType, kPeriphDisk);
    StoreU16(r.data() + device::kScsiId, scsi_id);
    StoreU32(r.data() + device::kState, state);
    StoreU32(r.data() + device::kCapacityBlocks, blocks);
    platform::StoreText(r.data() + device::kVendor, device::kVendorSize, "TALLIS  ");
    platform::StoreText(r.data() + device::kProduct, device::kProductSize, "TL-18200W       ");
    return r;
  }
  // Array record named DATA with two members, 2000 MB and LUN 3. The kind is stored both as RAID
  // type and as array kind, so one argument drives both the type text and the kind checks on
  // commands.
  static ApiComponent Array(uint32_t state, uint32_t reason = 0, uint32_t kind = kRaid5) {
    ApiComponent r = Rec(api::kKindArray);
    platform::StoreText(r.data() + array::kName, array::kNameSize, "DATA");
    StoreU32(r.data() + array::kRaidType, kind);
    StoreU32(r.data() + array::kArrayKind, kind);
    StoreU32(r.data() + array::kState, state);
    StoreU32(r.data() + array::kOfflineReason, reason);
    StoreU32(r.data() + array::kMemberCount, 2);
    StoreU32(r.data() + array::kCapacityMb, 2000);
    StoreU32(r.data() + array::kMemberBlocks, 2048 * 1000);
    r[array::kLun] = 3;
    return r;
  }

  // Adapter 2, channel 3, disks 4 and 5 (members of array 10 when `members`).
  struct Rig {
    RUIAdapter* adapter;
    RUIChannel* channel;
    RUIScsi* disk1;
    RUIScsi* disk2;
    RUIArray* array;
  };
  // Builds adapter 2 over channel 3 over disks 4 and 5. When members is true, array 10 becomes a
  // second parent of both disks. disk_state changes only disk 4. All five objects are refreshed
  // after linking, so each has read its record before the test asks anything.
  Rig MakeRig(const ApiComponent& adapter_rec, const ApiComponent& array_rec, bool members = true,
              uint32_t disk_state = kDeviceOk) {
    Put<RHAdapterElement>(2, adapter_rec);
    ApiComponent ch = Rec(api::kKindChannel);
    StoreU32(ch.data() + channel::kMaxDevices, 15);
    StoreU32(ch.data() + channel::kDeviceCount, 2);
    Put<RChannelElement>(3, ch);
    Put<RDeviceElement>(4, Disk(disk_state, 0));
    Put<RDeviceElement>(5, Disk(kDeviceOk, 1));
    Put<RArrayElement>(10, array_rec);
    Rig rig{Make<RUIAdapter>(2), Make<RUIChannel>(3), Make<RUIScsi>(4), Make<RUIScsi>(5),
            Make<RUIArray>(10)};
    Link(rig.adapter, rig.channel);
    Link(rig.channel, rig.disk1);
    Link(rig.channel, rig.disk2);
    // Without members, the array exists in the store but owns no disks.
    if (members) {
      Link(rig.array, rig.disk1);
      Link(rig.array, rig.disk2);
    }
    for (RUIData* o : {static_cast<RUIData*>(rig.adapter), static_cast<RUIData*>(rig.channel),
                       static_cast<RUIData*>(rig.array), static_cast<RUIData*>(rig.disk1),
                       static_cast<RUIData*>(rig.disk2)})
      o->Refresh();
    return rig;
  }

  // Owns every object a test makes. Rig fields and linked objects hold raw pointers into it, so
  // after owned_.clear() a Rig must be rebuilt before use, as the command tests do.
  std::vector<std::unique_ptr<RUIData>> owned_;
};

// Flags offering both spare kinds and caching. kAllFlags2 offers every feature that the command
// tests then remove one at a time.
constexpr uint32_t kAllFlags = kAfSparePool | kAfDedicatedSpares | kAfFlag12 | kAfCaching;
constexpr uint32_t kAllFlags2 = kAf2OnlineExpansion | kAf2AdjustableCache | kAf2InitExisting |
                                kAf2UserReconstruct | kAf2LunAtCreation | kAf2LunChangeable;

// ---- Adapter. ----

TEST_F(ObjectsTest, AdapterPicturesAndStateByModelStateAndPairing) {
  struct Case {
    const char* model;
    uint32_t state;
    uint8_t rescanning;
    const char* pair_serial;
    int32_t picture;
    const char* kind;
    const char* status;
    int32_t page;
  };
  // Model "KRT-2" shows as a Bridge with description page 513; the other model shows as an Adapter
  // with page 512. A set rescan byte replaces the status text with "rescanning". A pair serial
  // changes the Bridge picture but not its status.
  const Case cases[] = {
      {"Osprey", 0, 0, "", 168, "Adapter", "OK", 512},
      {"Osprey", 1, 0, "", 169, "Adapter", "Down", 512},
      {"Osprey", 0, 1, "", 171, "Adapter", "rescanning", 512},
      {"KRT-2", 0, 0, "", 179, "Bridge", "OK", 513},
      {"KRT-2", 0, 0, "B-77", 227, "Bridge", "OK", 513},
      {"KRT-2", 1, 0, "", 180, "Bridge", "Down", 513},
      {"KRT-2", 1, 1, "", 182, "Bridge", "rescanning", 513},
      {"KRT-2", 0, 1, "B-77", 228, "Bridge", "rescanning", 513},
  };
  // Each case gets its own element, 101 upward, so no object reads another case's record.
  int32_t element = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.picture));
    ApiComponent r = Adapter(0, 0, 0);
    platform::StoreText(r.data() + adapter::kModel, adapter::kModelSize, c.model);
    StoreU32(r.data() + adapter::kState, c.state);
    r[adapter::kRescanning] = c.rescanning;
    StoreFixedText(r.data() + adapter::kPairSerial, adapter::kSerialSize, c.pair_serial);
    Put<RHAdapterElement>(++element, r);
    RUIAdapter* a = Make<RUIAdapter>(element);
    const RUIDisplayInfo row = Row(a);
    EXPECT_EQ(row.picture, c.picture);
    EXPECT_EQ(row.list_name, c.kind);
    // The tree label joins kind and model with two spaces, e.g. "Bridge  KRT-2".
    EXPECT_EQ(row.tree_label, std::string(c.kind) + "  " + c.model);
    EXPECT_EQ(row.status, c.status);
    EXPECT_EQ(row.capacity, "1 Channels");
    EXPECT_EQ(row.model, c.model);
    AdapterDescription d;
    ASSERT_TRUE(a->GetDescription(d));
    EXPECT_EQ(d.picture, c.page);
    EXPECT_EQ(d.state, c.status);
  }
  // A member of a pair names its pair number after the model.
  RUIAdapter* paired = Make<RUIAdapter>(101);
  // Pair number 2, with the adapter as its own partner. Element 101 holds the first case's record,
  // whose model is Osprey.
  paired->SetPair(2, paired);
  EXPECT_EQ(Row(paired).utilization, "Osprey (Member of Pair 2)");
}

TEST_F(ObjectsTest, AdapterBatteryAndCacheTexts) {
  struct Case {
    uint32_t flags2;
    uint8_t state;
    uint8_t percent;
    uint32_t centivolts;
    const char* state_text;
    const char* voltage;
    const char* percent_text;
    int percent_value;
  };
  // Both bits are needed for a percentage. With only kAf2BatteryBacked the voltage still shows,
  // but the percent reads "N/A" and -1, as the last case checks.
  const uint32_t kBattery = kAf2BatteryBacked | kAf2BatteryPercent;
  // Voltage is centivolts divided by 100 with two decimals: 1205 gives "12.05 V" and 7 gives "0.07
  // V". A percent above 100 is shown as 100, so 150 gives "100 %". States 2 and 7 read Absent and
  // hide voltage and percent. States 4 and 6 both read Critical. Without battery flags every field
  // is "N/A".
  const Case cases[] = {
      {0, 0, 50, 1205, "N/A", "N/A", "N/A", -1},
      {kBattery, 0, 98, 1205, "OK", "12.05 V", "98 %", 98},
      {kBattery, 1, 150, 482, "Low", "4.82 V", "100 %", 100},
      {kBattery, 2, 50, 1205, "Absent", "N/A", "N/A", -1},
      {kBattery, 3, 50, 1200, "Charging", "12.00 V", "50 %", 50},
      {kBattery, 4, 50, 1205, "Critical", "12.05 V", "50 %", 50},
      {kBattery, 6, 50, 1205, "Critical", "12.05 V", "50 %", 50},
      {kBattery, 7, 50, 1205, "Absent", "N/A", "N/A", -1},
      {kAf2BatteryBacked, 0, 50, 7, "OK", "0.07 V", "N/A", -1},
  };
  int32_t element = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state_text);
    ApiComponent r = Adapter(0, c.flags2, 0);
    r[adapter::kBatteryState] = c.state;
    r[adapter::kBatteryPercent] = c.percent;
    StoreU32(r.data() + adapter::kBatteryCentivolts, c.centivolts);
    Put<RHAdapterElement>(++element, r);
    AdapterDescription d;
    ASSERT_TRUE(Make<RUIAdapter>(element)->GetDescription(d));
    EXPECT_EQ(d.battery_state, c.state_text);
    EXPECT_EQ(d.voltage, c.voltage);
    EXPECT_EQ(d.percent_text, c.percent_text);
    EXPECT_EQ(d.percent, c.percent_value);
  }
  // A caching adapter shows its cache size in KB, unchanged from the record; here the bus reads
  // "PCI".
  ApiComponent r = Adapter(kAfCaching, 0, 0);
  StoreU32(r.data() + adapter::kTotalCacheKb, 65536);
  StoreU16(r.data() + adapter::kMinStripeKb, 8);
  StoreU16(r.data() + adapter::kMaxStripeKb, 128);
  Put<RHAdapterElement>(300, r);
  AdapterDescription d;
  ASSERT_TRUE(Make<RUIAdapter>(300)->GetDescription(d));
  EXPECT_EQ(d.cache, "65536 KB");
  EXPECT_EQ(d.bus, "PCI");
  // Stripe limits are kept in KB.
  EXPECT_EQ(d.min_stripe_kb, 8u);
  EXPECT_EQ(d.max_stripe_kb, 128u);
  // Element 999 has no record, so no description is produced.
  EXPECT_FALSE(Make<RUIAdapter>(999)->GetDescription(d));
}

TEST_F(ObjectsTest, AdapterCapabilitySentences) {
  // A record holding only its kind has no capability bits and gives just the one fallback
  // sentence.
  Put<RHAdapterElement>(2, Rec(api::kKindAdapter));
  std::vector<std::string> list;
  Make<RUIAdapter>(2)->GetCapabilities(list);
  EXPECT_EQ(list, (std::vector<std::string>{"(no capabilities available from driver)"}));

  // The same list is passed again without clearing it, and the expected result lacks the fallback
  // sentence, so GetCapabilities replaces the list rather than appending to it.
  ApiComponent r = Adapter(kAfSparePool | kAfCaching, kAf2OnlineExpansion | kAf2LevelMigration,
                           kLevelRaid0 | kLevelRaid5);
  StoreU16(r.data() + adapter::kMinStripeKb, 8);
  StoreU16(r.data() + adapter::kMaxStripeKb, 128);
  r[adapter::kMaxRaid0Members] = 16;
  r[adapter::kMaxRaid5Members] = 12;
  r[adapter::kMaxPoolSpares] = 4;
  r[adapter::kMaxDedicatedSparesPerArray] = 0;
  r[adapter::kMaxPauseUnits] = 12;
  // This field holds one more than the limit: 16 is shown as "Maximum devices per channel is 15".
  r[adapter::kMaxDevicesPerChannelPlus1] = 16;
  StoreU32(r.data() + adapter::kMigrationOptions, kMigrateRaid0To5);
  Put<RHAdapterElement>(3, r);
  Make<RUIAdapter>(3)->GetCapabilities(list);
  // Sentences come in three groups split by a dashed line. First the levels and the spare pool;
  // then stripe, member, migration and array limits; then caching, channel and pause limits.
  EXPECT_EQ(list, (std::vector<std::string>{
                      "RAID 0", "RAID 5", "Spare pool", "  ------------------------",
                      "Minimum stripe size is 8 KB", "Maximum stripe size is 128 KB",
                      "Maximum RAID0 members is 16", "Maximum RAID5 members is 12",
                      "Maximum pool spares per board is 4", "Optional initialization of new arrays",
                      "Online Capacity Expansion", "RAID level migration",
                      "Migration from RAID0 to RAID5", "Maximum arrays per model is 8",
                      "Date of last recreate and verify for array",
                      "Only one OCE operation at a time", "  ------------------------",
                      "Supports caching", "Maximum devices per channel is 15",
                      "Maximum Pause I/O timeout is 60 seconds"}));
}

TEST_F(ObjectsTest, AdapterLimitsAndArrayCreation) {
  Put<RHAdapterElement>(2, Adapter(0, 0, 0));
  RUIAdapter* a = Make<RUIAdapter>(2);
  // With no limits stored, RAID 1 still allows 2 members and type 2 allows 16. Without spare
  // flags, spare kind 1 is not supported.
  EXPECT_EQ(a->GetMaxMembers(kRaid1), 2);
  EXPECT_EQ(a->GetMaxMembers(2), 16);
  EXPECT_EQ(a->SupportsSpareKind(1), 0);

  // With one free drive only a single-drive RAID 0 or a one-member volume set is
  // possible; RAID 4 needs three drives.
  struct Case {
    uint32_t levels;
    uint32_t flags2;
    bool second_disk_free;
    bool can_create;
  };
  // When second_disk_free is false, only the first disk is free. With one drive, RAID 5 and RAID 4
  // fail, a volume set passes, and RAID 0 passes only with kAf2SingleDriveRaid0. With two free
  // drives RAID 5 passes, but no levels at all still fails.
  const Case cases[] = {
      {kLevelRaid5, 0, false, false},
      {kLevelRaid4, 0, false, false},
      {kLevelVolumeSet, 0, false, true},
      {kLevelRaid0, kAf2SingleDriveRaid0, false, true},
      {kLevelRaid5, 0, true, true},
      {0, 0, true, false},
  };
  // The base moves on by ten per case, so no two cases share the elements of an adapter, channel,
  // disk or array.
  int32_t base = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    base += 10;
    Put<RHAdapterElement>(base, Adapter(0, c.flags2, c.levels));
    Put<RChannelElement>(base + 1, Rec(api::kKindChannel));
    Put<RDeviceElement>(base + 2, Disk(kDeviceOk, 0));
    Put<RDeviceElement>(base + 3, Disk(kDeviceOk, 1));
    auto* ad = Make<RUIAdapter>(base);
    auto* ch = Make<RUIChannel>(base + 1);
    auto* d1 = Make<RUIScsi>(base + 2);
    auto* d2 = Make<RUIScsi>(base + 3);
    Link(ad, ch);
    Link(ch, d1);
    Link(ch, d2);
    Put<RArrayElement>(base + 4, Array(kArrayOk));
    auto* used = Make<RUIArray>(base + 4);
    // Placing the second disk under an array is what marks it as used.
    if (!c.second_disk_free) Link(used, d2);
    EXPECT_EQ(ad->CanCreateArray(), c.can_create);
  }
}

// The LUN lists need only flags-2 bit 9 (LUN at creation) or bit 10 (changeable).
TEST_F(ObjectsTest, AdapterLunLists) {
  // Only the LUN-at-creation bit of flags 2 is set, and the adapter names 4 LUNs, 0 to 3.
  ApiComponent ad = Adapter(kAllFlags, kAf2LunAtCreation, kLevelRaid5);
  ad[adapter::kLunCount] = 4;
  Rig rig = MakeRig(ad, Array(kArrayOk));
  ApiComponent en = Rec(api::kKindEnclosure);
  en[enclosure::kLun] = 2;
  Put<REnclosureElement>(40, en);
  auto* encl = Make<RUIEncl>(40);
  // The enclosure at LUN 2 sits on the channel; the array's LUN 3 comes from the Array helper.
  // Used items carry " -- " and the owner's name, free items only the number, and the full list
  // merges both in LUN order.
  Link(rig.channel, encl);
  std::vector<LunItem> used, free, all;
  ASSERT_TRUE(rig.adapter->GetUsedLuns(used));
  EXPECT_EQ(used, (std::vector<LunItem>{{2, "2 -- Enclosure"}, {3, "3 -- DATA"}}));
  ASSERT_TRUE(rig.adapter->GetFreeLuns(free));
  EXPECT_EQ(free, (std::vector<LunItem>{{0, "0"}, {1, "1"}}));
  ASSERT_TRUE(rig.adapter->GetLunList(all));
  EXPECT_EQ(all, (std::vector<LunItem>{{0, "0"}, {1, "1"}, {2, "2 -- Enclosure"}, {3, "3 -- DATA"}}));
  // With LUN-at-creation but not kAf2LunChangeable set, the array may take a LUN as it is made but
  // may not change it.
  EXPECT_TRUE(rig.array->CanMakeFirstVirtual());
  EXPECT_FALSE(rig.array->CanChangeLun());
  // With neither LUN bit set, the used list is refused and gets no items.
  Put<RHAdapterElement>(2, Adapter(kAllFlags, 0, kLevelRaid5));
  rig.adapter->Refresh();
  used.clear();
  EXPECT_FALSE(rig.adapter->GetUsedLuns(used));
  EXPECT_TRUE(used.empty());
}

// ---- Array. ----

TEST_F(ObjectsTest, ArrayStatusByStateReasonUtilityAndPause) {
  struct Case {
    uint32_t state, reason, kind;
    uint8_t utility, flags;
    int32_t picture;
    const char* status;
    const char* row_status;
  };
  // State 0 reads its offline reason: 1 and 7 down drives, 2 needs initialization, 4 initializing,
  // 8 needs reboot, 3 plain Offline. Reason 5 depends on kind: kind 1 needs only a reboot, kind 7
  // initialization and reboot. A running utility gives "Utility Running", with the row naming it
  // (6 verifying, 13 expanding/converting, 14 nothing). Array flag 1 reads Paused.
  const Case cases[] = {
      {3, 0, 7, 0, 0, 173, "OK", "OK"},
      {2, 0, 7, 0, 0, 173, "Fault tolerant", "Fault tolerant"},
      {1, 0, 7, 0, 0, 178, "Critical", "Critical"},
      {9, 0, 7, 0, 0, 175, "Major Trouble", "Major Trouble"},
      {0, 1, 7, 0, 0, 174, "Offline, one or more down drives", "Offline, one or more down drives"},
      {0, 7, 7, 0, 0, 174, "Offline, one or more down drives", "Offline, one or more down drives"},
      {0, 2, 7, 0, 0, 177, "Offline, new array, needs initialization",
       "Offline, new array, needs initialization"},
      {0, 4, 7, 0, 0, 176, "Offline, initializing", "Offline, initializing"},
      {0, 5, 1, 0, 0, 177, "Offline, new array, needs reboot", "Offline, new array, needs reboot"},
      {0, 5, 7, 0, 0, 177, "Offline, new array, needs initialization and reboot",
       "Offline, new array, needs initialization and reboot"},
      {0, 8, 7, 0, 0, 177, "Offline, new array, needs reboot", "Offline, new array, needs reboot"},
      {0, 3, 7, 0, 0, 174, "Offline", "Offline"},
      {3, 0, 7, 6, 0, 176, "Utility Running", "verifying"},
      {3, 0, 7, 13, 0, 176, "Utility Running", "expanding/converting"},
      {3, 0, 7, 14, 0, 176, "Utility Running", ""},
      {3, 0, 7, 0, 1, 178, "Paused", "Paused"},
  };
  int32_t element = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    ApiComponent r = Array(c.state, c.reason, c.kind);
    r[array::kUtility] = c.utility;
    r[array::kFlags] = c.flags;
    Put<RArrayElement>(++element, r);
    RUIArray* a = Make<RUIArray>(element);
    const RUIDisplayInfo row = Row(a);
    EXPECT_EQ(row.picture, c.picture);
    // StatusText gives the state in words; the row status instead names the running utility when
    // there is one.
    EXPECT_EQ(a->StatusText(), c.status);
    EXPECT_EQ(row.status, c.row_status);
  }
}

TEST_F(ObjectsTest, ArrayRowTexts) {
  // The stripe size is stored but appears nowhere in the expected row.
  ApiComponent r = Array(kArrayOk);
  StoreU32(r.data() + array::kStripeKb, 64);
  Put<RArrayElement>(10, r);
  // An array under no adapter reads Unused. Its tree label is the list name, " - " and the use.
  // The row also carries LUN 3, "2000 MB" and "RAID 5".
  EXPECT_EQ(Row(Make<RUIArray>(10)),
            (RUIDisplayInfo{173, "Array 'DATA'", "Array 'DATA' - Unused", "Unused", "OK", "2000 MB",
                            "3", "RAID 5", "", "", ""}));
  // An empty name is shown as 'Array'. A running reconstruct is added to the use in the tree
  // label, not to the list name.
  ApiComponent v = Array(kArrayOk, 0, kVolumeSet);
  platform::StoreText(v.data() + array::kName, array::kNameSize, "");
  v[array::kUtility] = kUtilityReconstruct;
  Put<RArrayElement>(11, v);
  const RUIDisplayInfo row = Row(Make<RUIArray>(11));
  EXPECT_EQ(row.list_name, "Volume set 'Array'");
  EXPECT_EQ(row.tree_label, "Volume set 'Array' - Unused, reconstructing");
  EXPECT_EQ(row.type, "Volume set");
  struct TypeCase {
    uint32_t code;
    const char* text;
  };
  // Codes 2 and 16 give no text, and code 9 gives the general "Unsupported type".
  for (const TypeCase& t : {TypeCase{1, "RAID 0"}, TypeCase{2, ""}, TypeCase{3, "RAID 1"},
                            TypeCase{6, "RAID 0/1"}, TypeCase{9, "Unsupported type"},
                            TypeCase{15, "Snapshotted"}, TypeCase{16, ""},
                            TypeCase{33, "Convertible RAID"}}) {
    EXPECT_EQ(RaidTypeText(t.code), t.text) << t.code;
  }
  // Element 99 has no record, so no row is filled.
  EXPECT_FALSE(Make<RUIArray>(99)->GetDisplayRow(*std::make_unique<RUIDisplayInfo>()));
}

// What each state of an array allows, with an adapter that offers everything.
TEST_F(ObjectsTest, ArrayCommandsByState) {
  // Short names for each command bit, so each case's mask reads as the list of commands it allows.
  constexpr uint16_t D = kCmdDelete, V = kCmdVerify, R = kCmdReconstruct, F = kCmdForceSpare,
                     A = kCmdReactivate, B = kCmdBlink, L = kCmdLun, I = kCmdInitialize,
                     N = kCmdRename, P = kCmdPauseIo, S = kCmdDedicatedSpare,
                     S2 = kCmdDedicatedSpare2, O = kCmdOptimize, C = kCmdAdjustableCache,
                     X = kCmdUnused4000, E = kCmdExpand;
  struct Case {
    const char* what;
    uint32_t state, reason;
    uint16_t allowed;
  };
  // Offline reasons 1, 6 and 7 allow the same set. Reason 11 keeps only delete and reactivate.
  // Reasons 3 and 9 and state 4 allow nothing. Critical adds reconstruct. Fault tolerant adds
  // verify, force spare and expand. OK drops the spare commands and verify.
  const Case cases[] = {
      {"offline, down drives", 0, 1, D | A | B | P},
      {"offline, needs initialization", 0, 2, D | B | I | N | P | S | S2 | C},
      {"offline, reason 3", 0, 3, 0},
      {"offline, initializing", 0, 4, B | L | N | P | S | S2 | C},
      {"offline, needs initialization and reboot", 0, 5, D | B | L | I | N | P | S | S2 | C},
      {"offline, needs reboot", 0, 8, D | B | L | I | N | P | S | S2 | C},
      {"offline, reason 7", 0, 7, D | A | B | P},
      {"offline, reason 6", 0, 6, D | A | B | P},
      {"offline, reason 11", 0, 11, D | A},
      {"offline, other reason", 0, 9, 0},
      {"critical", 1, 0, D | R | B | L | N | P | S | S2 | O | X},
      {"fault tolerant", 2, 0, D | V | F | B | L | I | N | P | S | S2 | O | X | E},
      {"OK", 3, 0, D | B | L | I | N | P | O | X | E},
      {"other state", 4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case drops the previous objects and arrays, then rebuilds the rig on the same element
    // numbers. The rig is assigned fresh, so no pointer from before the clear is used.
    owned_.clear();
    theDataStore->Dictionary(kTypeArray)->Clear();
    Rig rig = MakeRig(Adapter(kAllFlags, kAllFlags2, kLevelRaid5), Array(c.state, c.reason));
    EXPECT_EQ(rig.array->GetCommandMask(), c.allowed);
  }
}

TEST_F(ObjectsTest, ArrayCommandsNarrowedByUtilityKindAndAdapter) {
  struct Case {
    const char* what;
    uint32_t kind;
    uint8_t utility;
    uint32_t flags, flags2;
    uint16_t mask;
  };
  // Every expected mask is ANDed with kFaultTolerant, so a utility, a kind or a missing adapter
  // feature is checked only as removing commands from that set.
  const uint16_t kFaultTolerant = 0xDFEB;
  // Kind 9 keeps at most delete, and unknown kind 40 keeps nothing. Dropping kAf2InitExisting
  // removes initialize, and dropping caching removes optimize. Dropping both spare flags removes
  // both dedicated-spare commands and force spare.
  const Case cases[] = {
      {"a utility runs", 7, 6, kAllFlags, kAllFlags2, 0x2D60 & kFaultTolerant},
      {"kind 9 allows at most delete", 9, 0, kAllFlags, kAllFlags2, kCmdDelete},
      {"kind 1", 1, 0, kAllFlags, kAllFlags2, 0xF3F1 & kFaultTolerant},
      {"kind 8", 8, 0, kAllFlags, kAllFlags2, 0xF371 & kFaultTolerant},
      {"unknown kind", 40, 0, kAllFlags, kAllFlags2, 0},
      {"no initialize of an existing array", 7, 0, kAllFlags, kAllFlags2 & ~kAf2InitExisting,
       kFaultTolerant & ~kCmdInitialize},
      {"no caching", 7, 0, kAllFlags & ~kAfCaching, kAllFlags2, kFaultTolerant & ~kCmdOptimize},
      {"no spares at all", 7, 0, kAfCaching | kAfFlag12, kAllFlags2,
       kFaultTolerant & ~(kCmdDedicatedSpare | kCmdDedicatedSpare2 | kCmdForceSpare)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    owned_.clear();
    theDataStore->Dictionary(kTypeArray)->Clear();
    ApiComponent r = Array(kArrayFaultTolerant, 0, c.kind);
    r[array::kUtility] = c.utility;
    Rig rig = MakeRig(Adapter(c.flags, c.flags2, kLevelRaid5), r);
    EXPECT_EQ(rig.array->GetCommandMask(), c.mask);
  }
  // An array in state 2 whose adapter lacks initialisation of existing arrays never
  // offers it, whatever the row allows; a paused array allows nothing.
  owned_.clear();
  // Built without clearing the array table; element 10 is put again, and its record is replaced.
  Rig rig = MakeRig(Adapter(kAllFlags, kAllFlags2 & ~kAf2InitExisting, kLevelRaid5),
                    Array(kArrayFaultTolerant));
  // The state-2 array on an adapter without init-existing refuses initialize but allows verify. It
  // counts as fault tolerant with nothing running, and its member disk may be taken down.
  EXPECT_FALSE(rig.array->CanInitialize());
  EXPECT_TRUE(rig.array->CanVerify());
  EXPECT_TRUE(rig.array->IsFaultTolerantIdle());
  EXPECT_TRUE(rig.disk1->CanDownDrive());
  owned_.clear();
  ApiComponent paused = Array(kArrayOk);
  paused[array::kFlags] = kArrayPaused;
  // Assigning rig again after owned_.clear() replaces every pointer the previous rig held.
  rig = MakeRig(Adapter(kAllFlags, kAllFlags2, kLevelRaid5), paused);
  EXPECT_EQ(rig.array->GetCommandMask(), 0);
  // Without a record every command is allowed; without an adapter only delete.
  EXPECT_EQ(Make<RUIArray>(999)->GetCommandMask(), 0xFFFF);
  Put<RArrayElement>(50, Array(kArrayOk));
  // Element 50 is linked to nothing, so it has no adapter above it.
  EXPECT_EQ(Make<RUIArray>(50)->GetCommandMask(), kCmdDelete);
}

TEST_F(ObjectsTest, ArrayTestsThatLookAtMembersAndSpares) {
  // A critical array with a down member can be reconstructed; with a member
  // missing only an array of kind 6 can.
  Rig rig = MakeRig(Adapter(kAllFlags, kAllFlags2, kLevelRaid5), Array(kArrayCritical), true,
                    kDeviceDown);
  // Disk 4 was made down through disk_state and disk 5 is OK; even so, reactivate is refused for
  // the critical array.
  EXPECT_TRUE(rig.array->CanReconstruct());
  EXPECT_FALSE(rig.array->CanReactivate());
  // Removing disk 5 leaves one child against a stored member count of 2, which is what
  // MembersMissing reports. The array keeps the helper's default kind, kRaid5, and loses
  // reconstruct.
  rig.array->RemoveChild(rig.disk2);
  EXPECT_TRUE(rig.array->MembersMissing());
  EXPECT_FALSE(rig.array->CanReconstruct());

  // A pool spare of the adapter serves when it is large enough.
  owned_.clear();
  // A new rig with a fault-tolerant array, again at element 10.
  rig = MakeRig(Adapter(kAllFlags, kAllFlags2, kLevelRaid5), Array(kArrayFaultTolerant));
  // 2048 * 500 blocks is 500 MB, half of the 2048 * 1000 blocks each member holds.
  Put<RDeviceElement>(6, Disk(kDeviceOk, 2, 2048 * 500));
  ApiComponent sp = Rec(api::kKindSpare);
  StoreU32(sp.data() + spare::kType, kSparePool);
  Put<RSpareElement>(20, sp);
  auto* small = Make<RUIScsi>(6);
  auto* pool = Make<RUISpare>(20);
  Link(rig.channel, small);
  // The spare's drive is a child of both the channel and the pool spare. The pool spare itself is
  // placed under no array.
  Link(pool, small);
  pool->Refresh();
  // With the 500 MB drive, neither the direct check on the pool nor CanForceSpare passes.
  EXPECT_FALSE(rig.array->CanUseSpare(pool));
  EXPECT_FALSE(rig.array->CanForceSpare());
  RUIDisplayInfo row = Row(pool);
  EXPECT_EQ(row.list_name, "Pool spare");
  EXPECT_EQ(row.utilization, "");  // it fits no array
  // At 2048 * 4000 blocks (4000 MB) the drive fits. Only the drive is refreshed here; Row
  // refreshes the pool again before reading.
  Put<RDeviceElement>(6, Disk(kDeviceOk, 2, 2048 * 4000));
  small->Refresh();
  EXPECT_TRUE(rig.array->CanForceSpare());
  row = Row(pool);
  // A pool spare's use names the array it fits, with exactly the spacing expected here.
  EXPECT_EQ(row.utilization, "Spare for  'DATA'");
  EXPECT_EQ(row.picture, kPicSpare);

  // A dedicated spare counts against the adapter's limit, and cannot be deleted
  // while its array rebuilds.
  ApiComponent ded = Rec(api::kKindSpare);
  StoreU32(ded.data() + spare::kType, kSpareDedicated);
  Put<RSpareElement>(21, ded);
  Put<RDeviceElement>(7, Disk(kDeviceOk, 3));
  auto* drive = Make<RUIScsi>(7);
  auto* dedicated = Make<RUISpare>(21);
  Link(rig.channel, drive);
  Link(dedicated, drive);
  // The dedicated spare sits under the array and holds its own drive, so the array now has three
  // children: two member disks and this spare.
  Link(rig.array, dedicated);
  dedicated->Refresh();
  // Of the array's three children, one is counted.
  EXPECT_EQ(rig.array->GetChildCount(), 1);
  EXPECT_TRUE(rig.array->CanTakeDedicatedSpare());
  EXPECT_TRUE(dedicated->CanDelete());
  EXPECT_EQ(Row(dedicated).list_name, "Spare for 'DATA'");
  // Element 10 is rewritten with a reconstruct running, and the array is refreshed so the spare's
  // delete check reads the new utility.
  ApiComponent busy = Array(kArrayFaultTolerant);
  busy[array::kUtility] = kUtilityReconstruct;
  Put<RArrayElement>(10, busy);
  rig.array->Refresh();
  EXPECT_FALSE(dedicated->CanDelete());
}

// ---- Devices, channels, enclosures, spares, server. ----

TEST_F(ObjectsTest, DevicePicturesAndTexts) {
  struct Case {
    uint16_t type;
    uint32_t state;
    uint8_t flags;
    int32_t picture;
    const char* type_text;
    const char* state_text;
  };
  // For disks (type 0), the state picks the picture and text; the reconstruct-target or pause flag
  // gives picture 199 instead. State 8 reads "unknown". Types 1 to 11 have fixed names and
  // pictures, and only CD ROM shows a state besides disks. Type 12 reads "Unknown" with picture
  // 207, the same as type 10.
  const Case cases[] = {
      {0, 1, 0, 195, "Disk Drive", "OK"},
      {0, 8, 0, 195, "Disk Drive", "unknown"},
      {0, 0, 0, 196, "Disk Drive", "down"},
      {0, 0, kDevReconstructTarget, 199, "Disk Drive", "down"},
      {0, 2, 0, 197, "Disk Drive", "allocated"},
      {0, 3, 0, 197, "Disk Drive", "deleted"},
      {0, 4, 0, 197, "Disk Drive", "missing"},
      {0, 5, 0, 199, "Disk Drive", "in recovery"},
      {0, 7, 0, 197, "Disk Drive", "unconfigured"},
      {0, 1, kDevPaused, 199, "Disk Drive", "OK, I/O paused"},
      // Bit 0 is the pause even with other flag bits set.
      {0, 1, kDevPaused | kDevSmartEnabled, 199, "Disk Drive", "OK, I/O paused"},
      {1, 1, 0, 220, "tape drive", ""},
      {1, 0, 0, 221, "tape drive", ""},
      {2, 1, 0, 209, "printer", ""},
      {3, 2, 0, 212, "processor", ""},
      {4, 1, 0, 222, "WORM", ""},
      {5, 1, 0, 184, "CD ROM", "OK"},
      {5, 3, 0, 185, "CD ROM", "unknown"},
      {6, 1, 0, 213, "scanner", ""},
      {7, 1, 0, 205, "optical drive", ""},
      {8, 1, 0, 191, "changer", ""},
      {9, 1, 0, 193, "communications", ""},
      {10, 1, 0, 207, "prepress A", ""},
      {11, 0, 0, 208, "prepress B", ""},
      {12, 1, 0, 207, "Unknown", ""},
  };
  int32_t element = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.state));
    // Each case starts from the default disk at SCSI ID 4, then overrides type and flags.
    ApiComponent r = Disk(c.state, 4);
    StoreU16(r.data() + device::kPeripheralType, c.type);
    r[device::kFlags] = c.flags;
    Put<RDeviceElement>(++element, r);
    const RUIDisplayInfo row = Row(Make<RUIScsi>(element));
    EXPECT_EQ(row.picture, c.picture);
    EXPECT_EQ(row.list_name, c.type_text);
    EXPECT_EQ(row.status, c.state_text);
    EXPECT_EQ(row.scsi_id, "4");
    EXPECT_EQ(row.model, "TL-18200W");
    EXPECT_EQ(row.manufacturer, "TALLIS");
    // Only disks show a capacity, 2048 * 1000 blocks giving "1000 MB"; other types show nothing.
    EXPECT_EQ(row.capacity, c.type == 0 ? "1000 MB" : "");
  }
}

TEST_F(ObjectsTest, DeviceUseLocationAndUtilityTexts) {
  // PCI bus 3 gives the long location text its bus part.
  ApiComponent ad = Adapter(kAllFlags, kAllFlags2, kLevelRaid5);
  ad[adapter::kPciBus] = 3;
  ApiComponent ar = Array(kArrayCritical);
  ar[array::kUtility] = kUtilityReconstruct;
  Rig rig = MakeRig(ad, ar);
  ApiComponent second = Array(kArrayOk);
  platform::StoreText(second.data() + array::kName, array::kNameSize, "LOGS");
  Put<RArrayElement>(11, second);
  auto* logs = Make<RUIArray>(11);
  // Disk 4 also becomes a member of a second array, LOGS, so its use lists both arrays joined by
  // ", ".
  Link(logs, rig.disk1);
  logs->Refresh();
  ApiComponent target = Disk(kDeviceDown, 0);
  target[device::kFlags] = kDevReconstructTarget;
  // Disk 4 is rewritten as down and marked as reconstruct target; Row refreshes it before reading.
  Put<RDeviceElement>(4, target);
  RUIDisplayInfo row = Row(rig.disk1);
  EXPECT_EQ(row.utilization, "Member of 'DATA', Member of 'LOGS'");
  EXPECT_EQ(row.tree_label, "Disk Drive - Member of 'DATA', Member of 'LOGS'");
  // The down target names the array whose reconstruct it receives and uses picture 199. The OK
  // member of that array says it is reconstructing it.
  EXPECT_EQ(row.status, "down, target of reconstruct of array 'DATA'");
  EXPECT_EQ(row.picture, 199);
  EXPECT_EQ(Row(rig.disk2).status, "OK, reconstructing array 'DATA'");
  // The long form is expected exactly as written, with no space before "SCSI"; channel number 0
  // reads "Channel A".
  EXPECT_EQ(rig.disk2->LocationText(), "Bus 3, Channel A,SCSI ID 1");
  EXPECT_EQ(rig.disk2->ShortLocationText(), "Channel A, SCSI ID 1");
  // An adapter without a PCI bus gives the short form.
  ApiComponent nobus = Adapter(0, 0, kLevelRaid5);
  // kNoPciBus drops the bus part. Only the adapter is refreshed, yet the disk's location reads the
  // new adapter record.
  nobus[adapter::kPciBus] = adapter::kNoPciBus;
  Put<RHAdapterElement>(2, nobus);
  rig.adapter->Refresh();
  EXPECT_EQ(rig.disk2->LocationText(), "Channel A, SCSI ID 1");
  // A disk without users: "Single" unless its adapter checks partitions.
  Put<RDeviceElement>(30, Disk(kDeviceOk, 9));
  // A disk on the channel with no array above it.
  auto* lone = Make<RUIScsi>(30);
  Link(rig.channel, lone);
  EXPECT_EQ(Row(lone).utilization, "Single");
  EXPECT_TRUE(lone->IsAvailable());
  // Element 31 has no record, so the SCSI ID is the no-value constant.
  EXPECT_EQ(Make<RUIScsi>(31)->GetScsiId(), kNoScsiIdValue);
}

TEST_F(ObjectsTest, ChannelPicturesAndLetters) {
  struct Case {
    uint32_t state, wide;
    uint8_t number;
    int32_t picture;
    const char* name;
    const char* status;
  };
  // The channel number maps to a letter, 0 to A and 25 to Z; 30 is past Z and reads A. State 1
  // reads Paused, and the wide flag picks another pair of pictures. Every row shows "SCSI" and the
  // device count out of the maximum.
  const Case cases[] = {
      {0, 0, 0, 186, "Channel A", "Active"}, {1, 0, 1, 190, "Channel B", "Paused"},
      {0, 1, 25, 200, "Channel Z", "Active"}, {1, 1, 2, 204, "Channel C", "Paused"},
      {0, 0, 30, 186, "Channel A", "Active"},
  };
  int32_t element = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiComponent r = Rec(api::kKindChannel);
    StoreU32(r.data() + channel::kState, c.state);
    StoreU32(r.data() + channel::kWide, c.wide);
    StoreU32(r.data() + channel::kMaxDevices, 15);
    StoreU32(r.data() + channel::kDeviceCount, 4);
    r[channel::kNumber] = c.number;
    Put<RChannelElement>(++element, r);
    auto* ch = Make<RUIChannel>(element);
    EXPECT_EQ(Row(ch), (RUIDisplayInfo{c.picture, c.name, std::string(c.name) + " - SCSI", "SCSI",
                                       c.status, "4 of 15 Max Devices", "", "", "", "", ""}));
    PauseRequest p;
    // For argument 0, the pause request names this channel's element, with scope 255 and action 1.
    ch->PrepareChannelPause(0, p);
    EXPECT_EQ(platform::LoadU32(p.data() + api::pause_request::kElement), uint32_t(element));
    EXPECT_EQ(p[api::pause_request::kScope], 255);
    EXPECT_EQ(p[api::pause_request::kAction], 1);
  }
}

TEST_F(ObjectsTest, EnclosureRows) {
  struct Case {
    uint8_t present, type, slots;
    uint32_t status;
    int32_t picture;
    const char* name;
    const char* status_text;
    const char* type_text;
    const char* capacity;
  };
  // An absent enclosure (present 0) shows as a processor with picture 211 and no SCSI ID, model or
  // slots. Status 0 reads OK, 1 Not Responding and 2 no text. Type 3 reads Unknown. One slot is
  // written in the singular, "1 Slot".
  const Case cases[] = {
      {1, 2, 12, 0, 229, " Enclosure", "OK", "SAF-TE", "12 Slots"},
      {1, 1, 1, 1, 229, " Enclosure", "Not Responding", "SAF-TE", "1 Slot"},
      {1, 4, 0, 2, 229, " Enclosure", "", "SAF-TE", "0 Slots"},
      {1, 3, 6, 0, 229, " Enclosure", "OK", "Unknown", "6 Slots"},
      {0, 2, 12, 0, 211, "processor", "", "SAF-TE", ""},
  };
  int32_t element = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    ApiComponent r = Rec(api::kKindEnclosure);
    r[enclosure::kPresent] = c.present;
    r[enclosure::kType] = c.type;
    r[enclosure::kSlotCount] = c.slots;
    r[enclosure::kScsiId] = 6;
    StoreU32(r.data() + enclosure::kStatus, c.status);
    StoreFixedText(r.data() + enclosure::kVendor, enclosure::kVendorSize, "KESTREL");
    StoreFixedText(r.data() + enclosure::kProduct, enclosure::kProductSize, "KS-BAY12");
    // GetNameHex is expected to be the same in every case, so it does not depend on presence, type
    // or status.
    StoreFixedText(r.data() + enclosure::kSerial, enclosure::kSerialSize, "K12 ");
    r[enclosure::kInstalled] = 1;
    StoreU32(r.data() + enclosure::kPowerOnMinutes, 1051200);
    StoreU32(r.data() + enclosure::kPowerOnCycles, 37);
    platform::StoreText(r.data() + enclosure::kDiagnostics, enclosure::kDiagnosticsSize, "Passed");
    Put<REnclosureElement>(++element, r);
    auto* e = Make<RUIEncl>(element);
    const RUIDisplayInfo row = Row(e);
    EXPECT_EQ(row.picture, c.picture);
    EXPECT_EQ(row.list_name, c.name);
    EXPECT_EQ(row.status, c.status_text);
    EXPECT_EQ(row.capacity, c.capacity);
    EXPECT_EQ(e->TypeText(), c.type_text);
    EXPECT_EQ(row.scsi_id, c.present ? "6" : "");
    EXPECT_EQ(row.model, c.present ? "KS-BAY12" : "");
    EXPECT_EQ(e->GetNameHex(), "4b3132");
    // Only type 2 reports sensor slots, 15 here.
    EXPECT_EQ(e->GetSensorSlots(), c.type == 2 ? 15u : 0u);
    // Only type 2 enclosures carry power-on figures.
    EXPECT_EQ(e->GetPowerOnMinutes(), c.type == 2 ? 1051200u : 0u);
    EXPECT_EQ(e->GetPowerOnCycles(), c.type == 2 ? 37u : 0u);
    EXPECT_EQ(e->GetInstalled(), 1u);
    EXPECT_EQ(e->GetDiagnostics(), "Passed");
  }
  // Element 999 has no record, and each getter gives its no-record value. AllFansOK still reports
  // true.
  auto* none = Make<RUIEncl>(999);
  EXPECT_EQ(none->GetStatus(), 255u);
  EXPECT_EQ(none->GetScsiId(), 65535u);
  EXPECT_EQ(none->GetProduct(), "ERROR");
  EXPECT_EQ(none->GetFanStatus(0), -1);
  EXPECT_TRUE(none->AllFansOK());
}

// What an enclosure reports about its fans and power supplies, from the raw status
// bytes through the element's decoding to the texts and pictures of the component
// page, and whether the Information page marks the group failed: a unit not
// installed or in a state nobody knows has not failed.
TEST_F(ObjectsTest, EnclosureUnitsReadAsTheEnclosureReportsThem) {
  struct Case {
    bool fan;
    uint8_t raw;
    const char* text;
    int32_t picture;
    bool group_failed;
  } const cases[] = {
      {true, 0x00, "OK", kPicComponentOk, false},
      {true, 0x01, "Malfunctioning", kPicComponentFault, true},
      {true, 0x80, "Not installed", kPicComponentAbsent, false},
      {true, 0x42, "Unknown", kPicComponentUnknown, false},
      {false, 0x00, "On", kPicComponentOk, false},
      {false, 0x01, "Off", kPicComponentFault, false},
      {false, 0x10, "Bad state on", kPicComponentFault, true},
      {false, 0x11, "Bad state off", kPicComponentFault, true},
      {false, 0x21, "Installed (status not reported)", kPicComponentUnknown, false},
      {false, 0x80, "Not installed", kPicComponentAbsent, false},
      {false, 0x42, "Unknown", kPicComponentUnknown, false},
  };
  int32_t element = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fan ? "fan " : "supply ") + std::to_string(c.raw));
    // One fan and one power supply, the other unit reporting all is well.
    ApiComponent r = Rec(api::kKindEnclosure);
    r[enclosure::kPresent] = 1;
    r[enclosure::kType] = kEnclosureSafte;
    r[enclosure::kFanCount] = 1;
    r[enclosure::kPowerSupplyCount] = 1;
    // The status-byte layout is worked out from the record, so type and unit counts are set first.
    // The result is dereferenced without a check, so this relies on a layout existing for a
    // present SAF-TE record with one fan and one supply.
    const EnclosureLayout l = *EnclosureLayoutOf(r.data());
    // Writes the raw status byte of the unit under test; the other unit's byte is left as is and
    // reads as OK.
    r[c.fan ? l.fans : l.supplies] = c.raw;
    Put<REnclosureElement>(++element, r);
    auto* e = Make<RUIEncl>(element);
    const std::vector<ComponentItem> items = c.fan ? FanItems(*e) : PowerSupplyItems(*e);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, c.text);
    EXPECT_EQ(items[0].picture, c.picture);
    const EnclosureInformation info = DescribeEnclosure(*e);
    // Index 1 of count_pictures is the fan group and index 2 the supply group. A supply that is
    // merely Off uses the fault picture but does not fail its group, while 0x10 and 0x11 do.
    EXPECT_EQ(info.count_pictures[c.fan ? 1 : 2], c.group_failed ? kPicComponentFault : kPicComponentOk);
    EXPECT_EQ(info.count_pictures[c.fan ? 2 : 1], kPicComponentOk);
  }
}

TEST_F(ObjectsTest, ServerStatesAndSystems) {
  // A system element named alpha from the fixture; each case rewrites its state and OS byte.
  RSystemElement* s = List("alpha");
  struct Case {
    int32_t state;
    uint8_t os;
    const char* text;
    int32_t picture;
    const char* os_text;
  };
  // The state picks text and picture. OS bytes 2, 3 and 4 name SCO, NetWare and Windows NT, while
  // 0 and 7 read Unknown.
  const Case cases[] = {
      {0, 2, "Unknown", 164, "SCO"},          {1, 3, "Down", 166, "Novell NetWare"},
      {2, 4, "OK", 167, "Windows NT"},        {3, 7, "Critical", 165, "Unknown"},
      {4, 0, "Warning", 163, "Unknown"},      {5, 4, "Cehed access is disabled", 162, "Windows NT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    s->SetState(c.state);
    s->SetSystemByte(c.os);
    // A fresh server object per case, keyed to the system, so Row reads the state just set.
    RUIServer server(s->Key());
    server.SetServerKey(&s->Key());
    const RUIDisplayInfo row = Row(&server);
    EXPECT_EQ(row.picture, c.picture);
    EXPECT_EQ(row.status, c.text);
    EXPECT_EQ(row.utilization, c.os_text);
    // The tree label joins "System" and the name with two spaces, whatever the state.
    EXPECT_EQ(row.tree_label, "System  alpha");
  }
}

// ---- Records that name more than they hold. ----

TEST_F(ObjectsTest, RecordsWithoutEndsOrWithHugeCountsShowAsUnknown) {
  // Every byte set: no text has its end, every count is at its largest.
  ApiComponent full;
  full.fill(0xFF);
  auto with_kind = [&](uint16_t kind) {
    ApiComponent r = full;
    // Only the first two bytes are replaced by the kind; every other byte stays 0xFF.
    StoreU16(r.data(), kind);
    return r;
  };
  Put<RHAdapterElement>(2, with_kind(api::kKindAdapter));
  Put<RChannelElement>(3, with_kind(api::kKindChannel));
  Put<RDeviceElement>(4, with_kind(api::kKindDevice));
  Put<RArrayElement>(5, with_kind(api::kKindArray));
  Put<REnclosureElement>(6, with_kind(api::kKindEnclosure));
  auto* ad = Make<RUIAdapter>(2);
  auto* ch = Make<RUIChannel>(3);
  auto* dev = Make<RUIScsi>(4);
  auto* arr = Make<RUIArray>(5);
  auto* encl = Make<RUIEncl>(6);
  Link(ad, ch);
  Link(ch, dev);
  Link(ch, encl);
  // Linked as in a real tree, so checks that walk parents and children also read the all-0xFF
  // records.
  Link(arr, dev);

  RUIDisplayInfo row = Row(ad);
  EXPECT_EQ(row.capacity, "Unknown");           // channel count 0xFFFFFFFF
  // A model with no end marker is read to the full field width; serial and ident text below behave
  // the same.
  EXPECT_EQ(row.model.size(), adapter::kModelSize);
  AdapterDescription d;
  ASSERT_TRUE(ad->GetDescription(d));
  EXPECT_EQ(d.serial.size(), adapter::kSerialSize);
  EXPECT_EQ(d.ident_text.size(), adapter::kIdentTextSize);
  std::vector<std::string> caps;
  ad->GetCapabilities(caps);
  EXPECT_FALSE(caps.empty());
  std::vector<LunItem> luns;
  ASSERT_TRUE(ad->GetLunList(luns));
  EXPECT_EQ(luns.size(), 255u);                 // one item per LUN the byte names

  EXPECT_EQ(Row(ch).capacity, "Unknown");
  row = Row(dev);
  EXPECT_EQ(row.model.size(), device::kProductSize);
  EXPECT_EQ(row.manufacturer.size(), device::kVendorSize);
  row = Row(arr);
  EXPECT_EQ(arr->Name().size(), array::kNameSize);
  // A member count of all ones is marked unknown instead of used, so members count as missing and
  // reactivate and expand are refused.
  EXPECT_FALSE(arr->MemberCount().known);
  EXPECT_TRUE(arr->MembersMissing());
  EXPECT_FALSE(arr->CanReactivate());
  EXPECT_FALSE(arr->CanExpand());
  row = Row(encl);
  // Enclosure texts never grow past their field sizes.
  EXPECT_LE(encl->GetProduct().size(), enclosure::kProductSize);
  EXPECT_LE(encl->GetDiagnostics().size(), enclosure::kDiagnosticsSize);
  // 255 fans, supplies, slots and sensors do not fit in the record: nothing reported.
  EXPECT_EQ(encl->GetFanStatus(0), 0);
  // Sensor 254 reads temperature 0, and the enclosure is not over temperature.
  EXPECT_EQ(encl->GetTemperature(254), 0);
  EXPECT_FALSE(encl->IsOverTemperature());
}

TEST_F(ObjectsTest, RelationsAndSharedTexts) {
  Put<RHAdapterElement>(2, Adapter(0, 0, 0));
  auto* a = Make<RUIAdapter>(2);
  RUIData* out = a;
  // With no parent, GetParent returns false and sets out to null, although out held the adapter.
  EXPECT_FALSE(a->GetParent(&out, 0));
  EXPECT_EQ(out, nullptr);
  Put<RChannelElement>(3, Rec(api::kKindChannel));
  auto* ch = Make<RUIChannel>(3);
  Link(a, ch);
  // Index 0 is the only child; index 1 fails and sets out to null.
  EXPECT_TRUE(a->GetChild(&out, 0));
  EXPECT_EQ(out, ch);
  EXPECT_FALSE(a->GetChild(&out, 1));
  EXPECT_EQ(out, nullptr);
  // Removing a child that is already gone returns false.
  EXPECT_TRUE(a->RemoveChild(ch));
  EXPECT_FALSE(a->RemoveChild(ch));

  // An element that left the store leaves its object without a record.
  theDataStore->Dictionary(kTypeAdapter)->Clear();
  // Refresh finds no element and leaves the object with no record.
  a->Refresh();
  EXPECT_FALSE(a->HasRecord());
  RUIDisplayInfo row;
  EXPECT_FALSE(a->GetDisplayRow(row));
  // With no record, the unused cache reads 0.
  EXPECT_EQ(a->GetUnusedCache(), 0u);

  RSystemElement* alpha = List("alpha");
  RSystemElement* beta = List("beta");
  RUIServer s1(alpha->Key()), s2(beta->Key());
  s1.SetServerKey(&alpha->Key());
  s2.SetServerKey(&beta->Key());
  // GetServerName returns a reference to one shared string that every call rewrites. first and
  // second are the same object, so after the second call first reads "beta"; copy the name before
  // calling again.
  const std::string& first = s1.GetServerName();
  EXPECT_EQ(first, "alpha");
  const std::string& second = s2.GetServerName();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first, "beta");
  // The shared blank text is empty.
  EXPECT_TRUE(RUIData::GetBlankText().empty());
}

}  // namespace
}  // namespace vmr::console::config
