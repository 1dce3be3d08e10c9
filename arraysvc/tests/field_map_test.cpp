// The component field map against the records of the default configuration: what
// each reader decodes is what the configuration says.
#include <set>

#include "arraysvc/event_log.h"
#include "arraysvc/tests/test_support.h"

namespace vmr::arraysvc::test {
namespace {

namespace c = api::comp;
using platform::LoadText;
using platform::LoadU16;
using platform::LoadU32;

// 32-bit fields are read through U32, 16-bit ones through LoadU16, single bytes by indexing, and
// text through LoadText with the field's size.
TEST(FieldMap, AdapterRecord) {
  Controller ctl = DefaultController();
  api::ApiComponent r = Record(ctl, kAdapter1, true);
  const uint8_t* p = r.data();
  EXPECT_EQ(c::KindOf(p), api::kKindAdapter);
  EXPECT_EQ(U32(r, c::adapter::kState), c::kAdapterOk);
  EXPECT_EQ(p[c::adapter::kFamily], c::kFamilyOsprey);
  EXPECT_EQ(LoadText(p + c::adapter::kModel, c::adapter::kModelSize), "Osprey 3400 Ultra2");
  EXPECT_EQ(LoadU16(p + c::adapter::kFirmwareMajor), 3);
  EXPECT_EQ(LoadU16(p + c::adapter::kFirmwareMinor), 20);
  EXPECT_EQ(U32(r, c::adapter::kChannelCount), 2u);
  EXPECT_EQ(U32(r, c::adapter::kTotalCacheKb), 65536u);
  EXPECT_EQ(p[c::adapter::kPciBus], 1);
  EXPECT_EQ(LoadU16(p + c::adapter::kBusKind), c::adapter::kBusPci);
  EXPECT_TRUE(U32(r, c::adapter::kFlags) & c::kAfCaching);
  EXPECT_TRUE(U32(r, c::adapter::kFlags2) & c::kAf2BatteryBacked);
  EXPECT_EQ(U32(r, c::adapter::kRaidLevels) & (c::kLevelRaid1 | c::kLevelRaid5),
            c::kLevelRaid1 | c::kLevelRaid5);
  EXPECT_EQ(LoadU16(p + c::adapter::kMinStripeKb), 8);
  EXPECT_EQ(LoadU16(p + c::adapter::kMaxStripeKb), 128);
  // 65536 KB of cache less 16384, divided by 4: 49152 / 4 = 12288.
  EXPECT_EQ(U32(r, c::adapter::kUnusedCacheBlocks), (65536u - 16384u) / 4);
  EXPECT_EQ(p[c::adapter::kCacheMode], c::kCacheFavorAfa);
  EXPECT_EQ(LoadText(p + c::adapter::kSerial, c::adapter::kSerialSize), "OSP3400-00417-A");
  EXPECT_EQ(LoadText(p + c::adapter::kPairSerial, c::adapter::kSerialSize), "");
  EXPECT_EQ(p[c::adapter::kLunCount], 8);
  EXPECT_EQ(p[c::adapter::kBatteryState], c::kBatteryGood);
  EXPECT_EQ(p[c::adapter::kBatteryPercent], 98);
  EXPECT_EQ(U32(r, c::adapter::kBatteryCentivolts), 482u);
  // Exactly these two migration bits are set, and no others.
  EXPECT_EQ(U32(r, c::adapter::kMigrationOptions), c::kMigrateRaid0To5 | c::kMigrateRaid1To01);
  // The second adapter has no battery: the state says so.
  EXPECT_EQ(Record(ctl, kAdapter2, true)[c::adapter::kBatteryState], c::kBatteryAbsent);
}

TEST(FieldMap, ChannelAndDeviceRecords) {
  Controller ctl = DefaultController();
  api::ApiComponent ch = Record(ctl, kChannelB, true);
  EXPECT_EQ(c::KindOf(ch.data()), api::kKindChannel);
  EXPECT_EQ(ch[c::channel::kNumber], 1);
  EXPECT_EQ(U32(ch, c::channel::kState), c::kChannelActive);
  EXPECT_EQ(U32(ch, c::channel::kMaxDevices), 15u);
  // Channel B has 15 places and 6 devices.
  EXPECT_EQ(U32(ch, c::channel::kDeviceCount), 6u);
  EXPECT_EQ(LoadU16(ch.data() + c::channel::kBusWidth), 16);
  EXPECT_NE(U32(ch, c::channel::kWide), 0u);
  // Channel A counts its enclosure too.
  EXPECT_EQ(U32(Record(ctl, kChannelA, true), c::channel::kDeviceCount), 7u);

  api::ApiComponent d = Record(ctl, kDataMembers[2], true);
  const uint8_t* p = d.data();
  EXPECT_EQ(c::KindOf(p), api::kKindDevice);
  EXPECT_EQ(LoadU16(p + c::device::kPeripheralType), c::kPeriphDisk);
  EXPECT_EQ(LoadU16(p + c::device::kScsiId), 2);
  // The same block count reappears as DATA's member blocks in ArrayRecords.
  EXPECT_EQ(U32(d, c::device::kCapacityBlocks), 35566480u);
  EXPECT_EQ(U32(d, c::device::kState), c::kDeviceOk);
  // Both the member and the spare bits are masked, so a device flagged as both fails the check.
  EXPECT_EQ(p[c::device::kStateFlags] & (c::kDevMember | c::kDevSpare), c::kDevMember);
  EXPECT_EQ(p[c::device::kFlags] & c::kDevPaused, 0);
  EXPECT_TRUE(p[c::device::kFlags] & c::kDevSmartEnabled);
  EXPECT_EQ(LoadText(p + c::device::kVendor, c::device::kVendorSize), "TALLIS");
  EXPECT_EQ(LoadText(p + c::device::kProduct, c::device::kProductSize), "TL-18200W");
  EXPECT_EQ(LoadText(p + c::device::kRevision, c::device::kRevisionSize), "B104");
  EXPECT_EQ(p[c::device::kChannelNumber], 0);
  EXPECT_EQ(LoadU16(p + c::device::kBusWidth), 16);
  EXPECT_TRUE(p[c::device::kCapabilities] & c::kDevCapSmart);
  EXPECT_EQ(p[c::device::kSmartState], c::kSmartOk);
  // The pool spare's device carries the spare flag in its state flags.
  EXPECT_EQ(Record(ctl, kPoolSpareDevice, true)[c::device::kStateFlags] & c::kDevSpare,
            c::kDevSpare);
  EXPECT_EQ(LoadU16(Record(ctl, kCdRom, true).data() + c::device::kPeripheralType),
            c::kPeriphCdRom);
}

TEST(FieldMap, EnclosureRecordAndStatusArea) {
  Controller ctl = DefaultController();
  api::ApiComponent e = Record(ctl, kEnclosure, true);
  const uint8_t* p = e.data();
  namespace f = c::enclosure;
  EXPECT_EQ(c::KindOf(p), api::kKindEnclosure);
  EXPECT_EQ(p[f::kType], c::kEnclosureSafte);
  EXPECT_NE(p[f::kPresent], 0);
  EXPECT_EQ(U32(e, f::kStatus), c::kEnclosureOk);
  EXPECT_EQ(p[f::kScsiId], 6);
  EXPECT_EQ(p[f::kLun], 0);
  EXPECT_EQ(LoadU16(p + f::kChannelNumber), 0);
  EXPECT_EQ(p[f::kBusNumber], 1);
  EXPECT_EQ(LoadText(p + f::kName, f::kNameSize), "Main disk bay");
  EXPECT_EQ(LoadText(p + f::kVendor, f::kVendorSize), "KESTREL");
  EXPECT_EQ(LoadText(p + f::kProduct, f::kProductSize), "KS-BAY12 SAF-TE");
  EXPECT_EQ(LoadText(p + f::kRevision, f::kRevisionSize), "0107");
  EXPECT_EQ(LoadText(p + f::kSerial, f::kSerialSize), "K1200093");
  EXPECT_EQ(U32(e, f::kPowerOnMinutes), 1051200u);
  EXPECT_EQ(U32(e, f::kPowerOnCycles), 37u);
  EXPECT_NE(p[f::kDoorLockPresent], 0);
  EXPECT_NE(p[f::kSpeakerPresent], 0);
  // The layout gives the offsets of the status area, worked out from the counts the record holds;
  // it is empty when the area would not fit, as the next test shows.
  auto layout = c::EnclosureLayoutOf(p);
  ASSERT_TRUE(layout);
  // Three fans take one byte each before the supplies begin, and twelve slots come before the door
  // byte.
  EXPECT_EQ(layout->supplies - layout->fans, 3u);
  EXPECT_EQ(layout->door - layout->slots, 12u);
  EXPECT_EQ(p[layout->fans], c::kFanOk);
  EXPECT_EQ(p[layout->supplies + 1], c::kPowerOn);
  EXPECT_EQ(p[layout->door], c::kDoorLocked);
  // The sensor byte is signed, and removing the bias gives 91 degrees for the third sensor.
  EXPECT_EQ(static_cast<int8_t>(p[layout->sensors + 2]) - f::kTemperatureBias, 91);
  EXPECT_EQ(LoadU16(p + layout->alerts), 0);

  // An alarm shows in the status area, and clearing it restores the nominal values.
  ASSERT_EQ(ctl.EnclosureAlarm(kEnclosure, "fan", 2), api::kStatusOk);
  ASSERT_EQ(ctl.EnclosureAlarm(kEnclosure, "temperature", 3), api::kStatusOk);
  api::ApiComponent hot = Record(ctl, kEnclosure, true);
  // Fans are counted from 1: fan 2's status is the byte at fans + 1.
  EXPECT_EQ(hot[layout->fans + 1], c::kFanFailed);
  // The bit for a fan alarm is the fan's number, so fan 2 sets bit 2, next to the over-temperature
  // bit.
  EXPECT_EQ(LoadU16(hot.data() + layout->alerts), (1u << 2) | (1u << f::kOverTemperatureBit));
  // Raising an alarm that is already on is refused as bad state; fan 4 is beyond the three fans,
  // so it is a bad parameter.
  EXPECT_EQ(ctl.EnclosureAlarm(kEnclosure, "fan", 2), api::kStatusBadState);
  EXPECT_EQ(ctl.EnclosureAlarm(kEnclosure, "fan", 4), api::kStatusBadParameter);
  ASSERT_EQ(ctl.EnclosureClear(kEnclosure), api::kStatusOk);
  api::ApiComponent calm = Record(ctl, kEnclosure, true);
  EXPECT_EQ(calm[layout->fans + 1], c::kFanOk);
  // Clearing restores the nominal reading of sensor 3, which the temperature alarm had changed.
  EXPECT_EQ(static_cast<int8_t>(calm[layout->sensors + 2]) - f::kTemperatureBias, 91);
}

TEST(FieldMap, EnclosureLayoutRefusesAnAreaBeyondTheRecord) {
  // Counts of 255 push the area past the end of the record, while small counts fit.
  EXPECT_FALSE(c::MakeEnclosureLayout(255, 255, 0, 0));
  EXPECT_TRUE(c::MakeEnclosureLayout(3, 2, 12, 3));
  api::ApiComponent r{};
  // In an all-zero record, 200 fans and 200 slots put the status area beyond the record, so no
  // layout is made.
  r[c::enclosure::kFanCount] = 200;
  r[c::enclosure::kSlotCount] = 200;
  EXPECT_FALSE(c::EnclosureLayoutOf(r.data()));
}

TEST(FieldMap, ArrayRecords) {
  Controller ctl = DefaultController();
  api::ApiComponent r = Record(ctl, kDataArray, false);
  const uint8_t* p = r.data();
  namespace f = c::array;
  EXPECT_EQ(c::KindOf(p), api::kKindArray);
  EXPECT_EQ(LoadText(p + f::kName, f::kNameSize), "DATA");
  EXPECT_EQ(U32(r, f::kMemberCount), 4u);
  EXPECT_EQ(U32(r, f::kRaidType), c::kRaid5);
  EXPECT_EQ(U32(r, f::kArrayKind), c::kRaid5);
  EXPECT_EQ(U32(r, f::kState), c::kArrayFaultTolerant);
  EXPECT_EQ(U32(r, f::kMemberBlocks), 35566480u);
  // In RAID 5, three of the four members hold data: 3 × 35566480 = 106699440 blocks, / 2048 =
  // 52099 MB.
  EXPECT_EQ(U32(r, f::kCapacityMb), 3u * 35566480u / 2048);
  EXPECT_EQ(U32(r, f::kStripeKb), 64u);
  EXPECT_EQ(p[f::kLun], 0);
  EXPECT_EQ(p[f::kUtility], c::kUtilityNone);
  EXPECT_NE(U32(r, f::kCreated), 0u);
  EXPECT_EQ(U32(r, f::kLastReconstruct), 0u);
  EXPECT_EQ(U32(r, f::kGroupNumber), 1u);
  EXPECT_EQ(U32(r, f::kAdapter), kAdapter1);

  api::ApiComponent s = Record(ctl, kSystemArray, false);
  EXPECT_EQ(U32(s, f::kRaidType), c::kRaid1);
  EXPECT_EQ(U32(s, f::kStripeKb), 0u);  // no stripe for a mirror
  // The mirror's capacity is one member's: 17783240 / 2048 = 8683 MB.
  EXPECT_EQ(U32(s, f::kCapacityMb), 17783240u / 2048);
  EXPECT_EQ(s[f::kUtility], c::kUtilityVerify);  // the verify that runs
  EXPECT_EQ(s[f::kUtilityPercent], 35);
}

TEST(FieldMap, DrivesAndSparesNameTheirDevices) {
  Controller ctl = DefaultController();
  std::set<uint32_t> physical_devices;
  // The device indexes collected here are what drive and spare records must point at.
  for (const auto& [i, rec] : ctl.Tables().physical)
    if (c::KindOf(rec.data()) == api::kKindDevice) physical_devices.insert(i);
  int drives = 0, spares = 0;
  for (const auto& [i, rec] : ctl.Tables().logical) {
    uint16_t kind = c::KindOf(rec.data());
    if (kind == api::kKindMemberDrive) {
      ++drives;
      EXPECT_TRUE(physical_devices.count(LoadU32(rec.data() + c::drive::kDevice)));
      EXPECT_NE(LoadU32(rec.data() + c::drive::kArray), 0u);
    }
    if (kind == api::kKindSpare) {
      ++spares;
      EXPECT_TRUE(physical_devices.count(LoadU32(rec.data() + c::spare::kDevice)));
      uint32_t type = LoadU32(rec.data() + c::spare::kType);
      uint32_t array = LoadU32(rec.data() + c::spare::kArray);
      // A spare bound to an array is dedicated, and an unbound one belongs to the pool; the
      // dedicated bit must agree with that.
      EXPECT_EQ(type, array ? c::kSpareDedicated : c::kSparePool);
      EXPECT_EQ((type & c::kSpareDedicatedBit) != 0, array != 0);
      EXPECT_EQ(LoadU32(rec.data() + c::spare::kGroupNumber), 1u);
    }
  }
  // Six drives are DATA's four members and SYSTEM's two; the two spares are DATA's dedicated one
  // and the pool's.
  EXPECT_EQ(drives, 6);
  EXPECT_EQ(spares, 2);
  EXPECT_EQ(U32(Record(ctl, kDataSpare, false), c::spare::kDevice), kDataSpareDevice);
}

// The rules the SNMP agent checks when it loads the tables, and the console's links.
TEST(FieldMap, ConnectionsJoinComponentsOfTheirTables) {
  Controller ctl = DefaultController();
  const ComponentTables& t = ctl.Tables();
  std::map<uint32_t, uint16_t> phys, logi;
  for (const auto& [i, r] : t.physical) phys[i] = c::KindOf(r.data());
  for (const auto& [i, r] : t.logical) logi[i] = c::KindOf(r.data());
  auto ends = [](const api::ApiConnection& k) {
    return std::pair(LoadU32(k.data() + api::kConnUpper), LoadU32(k.data() + api::kConnLower));
  };
  for (const auto& k : t.physical_connections) {
    auto [up, low] = ends(k);
    EXPECT_TRUE(phys.count(up) && phys.count(low)) << up << "->" << low;
    // Each physical connection carries the current configuration stamp in its first field.
    EXPECT_EQ(LoadU32(k.data() + api::kConnFirst), ctl.stamp());
  }
  for (const auto& k : t.logical_connections) {
    auto [up, low] = ends(k);
    ASSERT_TRUE(logi.count(up) && logi.count(low)) << up << "->" << low;
    // An array may link down only to its member drives and its spares.
    if (logi[up] == api::kKindArray) {
      EXPECT_TRUE(logi[low] == api::kKindMemberDrive || logi[low] == api::kKindSpare);
    }
  }
  for (const auto& k : t.phys_log_connections) {
    auto [up, low] = ends(k);
    EXPECT_TRUE(phys.count(up) && logi.count(low)) << up << "->" << low;
  }
  // No index names two different components.
  for (const auto& [i, kind] : logi) {
    // The server's index is the only one found in both tables.
    if (i != kServerIndex) {
      EXPECT_FALSE(phys.count(i)) << i;
    }
  }
  // 1 server, 2 adapters, 3 channels, 17 devices and 1 enclosure make 24 components, so 23
  // connections.
  EXPECT_EQ(t.physical_connections.size(), t.physical.size() - 1);  // a tree below the server
}

TEST(FieldMap, EventStringsStayInsideTheStringArea) {
  // A long file name and twelve 40-character strings overflow both the file field and the argument
  // slots.
  EventSpec s;
  s.file = "A-FILE-NAME-THAT-IS-LONG.MSG";
  for (int i = 0; i < 12; ++i) {
    EventArg a;
    a.type = api::kArgString;
    a.text = std::string(40, static_cast<char>('a' + i));
    s.args.push_back(a);
  }
  api::ApiEvent e = EncodeEvent(s, 1, 2, 3, 4);
  // The argument count is capped at the maximum, whatever the spec holds.
  EXPECT_EQ(e[api::kEvArgCount], api::kEvMaxArgs);
  // The file name is cut so that the field's last byte stays NUL.
  EXPECT_EQ(e[api::kEvMessageFile + api::kEvMessageFileSize - 1], 0);
  for (size_t i = 0; i < api::kEvMaxArgs; ++i) {
    // Each argument slot holds the offset of its text in the string area at byte 4.
    uint32_t off = LoadU32(e.data() + api::kEvArgs + i * api::kEvArgSize + 4);
    ASSERT_LT(off, api::kEvStringAreaSize);
    std::string text = LoadText(e.data() + api::kEvStringArea + off, api::kEvStringAreaSize - off);
    // Each string is cut to at most 32 characters.
    EXPECT_LE(text.size(), 32u);
    // The text ends with a NUL inside the area.
    EXPECT_LT(off + text.size(), api::kEvStringAreaSize);
  }
}

}  // namespace
}  // namespace vmr::arraysvc::test
