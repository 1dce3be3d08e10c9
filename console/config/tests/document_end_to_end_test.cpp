// The configuration document of a real arraysvc's default configuration, read through
// libvxmapi.so: both trees with every component in its place, the display rows the
// records give, configuration changes made through the service, and commands sent
// from the objects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_channel.h"
#include "console/config/objects/ui_encl.h"
#include "console/config/objects/ui_scsi.h"
#include "console/config/objects/ui_server.h"
#include "console/config/objects/ui_spare.h"
#include "console/config/tests/tree_recorder.h"
#include "api/component_record.h"
#include "api/service_records.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"
#include "console/core/model/element_classes.h"
#include "console/core/sessions/login_prompt.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "platform/bytes.h"
#include "console/config/tests/support/local_session.h"

namespace vmr::console::config {
namespace {

using test_support::HostName;

// Fixture for every test below: each test gets its own LocalSession. SetUp asserts that Start
// returns an empty string, so a test body never runs on a session whose start reported anything.
class ConfigDocumentEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(session_.Start(), "");
  }
  // Each test builds its CScDoc from this element's Key and reads the system number for
  // RElementKey lookups from the same key.
  RSystemElement* Server() { return session_.Server(); }

  test_support::LocalSession session_;
};

// Records what the document tells its views, and refreshes the object told of, as
// a view does before it shows it again.
class ViewRecorder : public ConfigViewPort {
 public:
  // The object is refreshed before the hint is stored, so a test reading the object after a
  // notification sees the changed record. A null object is recorded without a refresh.
  void OnUpdate(uint32_t hint, RUIData* object) override {
    if (object) object->Refresh();
    seen.emplace_back(hint, object);
  }
  // Counts entries with this hint whatever object came with it. The tests use it to check that a
  // change or a reload was announced exactly once, or not at all.
  int Count(uint32_t hint) const {
    int n = 0;
    for (const auto& s : seen) n += s.first == hint;
    return n;
  }
  // Matches on both hint and object pointer, so it tells whether this particular UI object, and
  // not just some object, was notified.
  bool Told(uint32_t hint, const RUIData* object) const {
    for (const auto& s : seen)
      if (s.first == hint && s.second == object) return true;
    return false;
  }
  // Notifications in the order the document sent them, each with the object it named, or null.
  std::vector<std::pair<uint32_t, RUIData*>> seen;
};

// A set drops order and duplicates, so comparisons with KeysOf check which elements a list holds,
// not their order.
std::set<int32_t> KeysOf(const RUISortedList& list) {
  std::set<int32_t> out;
  for (const auto& o : list.Objects()) out.insert(o->GetKey().Element());
  return out;
}

// Unlike KeysOf, keeps order, so a comparison also checks the order in which members or arrays
// were collected.
template <typename T>
std::vector<int32_t> ElementsOf(const std::vector<T*>& objects) {
  std::vector<int32_t> out;
  for (const auto* o : objects) out.push_back(o->GetKey().Element());
  return out;
}

// Refreshes first so the row reflects the element's current record. A failed GetDisplayRow is a
// non-fatal failure, and the row then comes back as it was default-constructed.
RUIDisplayInfo RowOf(RUIData* o) {
  RUIDisplayInfo row;
  o->Refresh();
  EXPECT_TRUE(o->GetDisplayRow(row));
  return row;
}

// The shipped configuration: two adapters (Osprey with channels A and B, Heron with
// channel A), the arrays DATA (RAID 5 on devices 4-7, dedicated spare on 8) and
// SYSTEM (RAID 1 on 12 and 13, partitioned, being verified), a pool spare on 14, a
// SAF-TE enclosure on Osprey channel A and a CD-ROM on the Heron.
TEST_F(ConfigDocumentEndToEndTest, DefaultConfigurationBuildsBothTrees) {
  // The document is built straight from the server key, and its lists are read right away with no
  // further call.
  CScDoc doc(Server()->Key());
  EXPECT_EQ(KeysOf(doc.List(kDocAdapters)), (std::set<int32_t>{2, 18}));
  EXPECT_EQ(KeysOf(doc.List(kDocChannels)), (std::set<int32_t>{3, 11, 19}));
  // The device list holds the 16 disks and the CD-ROM of the dump below; size and CountDevices are
  // expected to agree at 17.
  EXPECT_EQ(doc.List(kDocDevices).size(), 17u);
  EXPECT_EQ(doc.List(kDocDevices).CountDevices(), 17u);
  EXPECT_EQ(KeysOf(doc.List(kDocEnclosures)), (std::set<int32_t>{10}));
  EXPECT_EQ(KeysOf(doc.List(kDocArrays)), (std::set<int32_t>{29, 34}));
  EXPECT_EQ(KeysOf(doc.List(kDocSpares)), (std::set<int32_t>{37, 38}));

  TreeRecorder physical;
  doc.FillPhysicalTree(physical);
  const std::string host = HostName();
  EXPECT_EQ(physical.Dump(),
            "System  " + host + " [44]\n"
            "  Adapter  Osprey 3400 Ultra2 [0]\n"
            "    Channel A - SCSI [50]\n"
            "      Disk Drive - Member of 'DATA' [23]\n"
            "      Disk Drive - Member of 'DATA' [23]\n"
            "      Disk Drive - Member of 'DATA' [23]\n"
            "      Disk Drive - Member of 'DATA' [23]\n"
            "      Disk Drive - Spare for 'DATA' [23]\n"
            "      Disk Drive - Unused [23]\n"
            "       Enclosure [42]\n"
            "    Channel B - SCSI [50]\n"
            "      Disk Drive - Member of 'SYSTEM' [26]\n"
            "      Disk Drive - Member of 'SYSTEM' [26]\n"
            "      Disk Drive - Pool spare [23]\n"
            "      Disk Drive - Unused [23]\n"
            "      Disk Drive - Unused [23]\n"
            "      Disk Drive - Unused [23]\n"
            "  Adapter  Heron 960 LVD [0]\n"
            "    Channel A - SCSI [50]\n"
            "      Disk Drive - Unused [23]\n"
            "      Disk Drive - Unused [23]\n"
            "      Disk Drive - Unused [23]\n"
            "      Disk Drive - Unused [23]\n"
            "      CD ROM [12]\n");
  // Every item carries its object, and the devices sit below their own channels.
  for (size_t i = 1; i < physical.nodes.size(); ++i) {
    // The loop starts at 1, so the first recorded node (the System line) is not checked for an
    // object.
    const auto& n = physical.nodes[i];
    ASSERT_NE(n.data, nullptr);
    // Only SCSI devices are checked against their channel; the enclosure node is checked only for
    // having an object.
    if (auto* d = n.data->As<RUIScsi>()) {
      EXPECT_EQ(physical.At(n.parent).data, d->GetChannel());
    }
  }

  TreeRecorder logical;
  doc.FillLogicalTree(logical);
  EXPECT_EQ(logical.Dump(),
            "Array 'DATA' - Unused [0]\n"
            "  Spare for 'DATA' [6]\n"
            "Array 'SYSTEM' - Partitioned, verifying [3]\n"
            "Spare Pool [11]\n"
            "  Pool spare [6]\n");
  // By the dump above, the last entry returned for 0 is expected to be the Spare Pool: a grouping
  // item with no object behind it, marked as having children.
  const auto pool_node = logical.ChildrenOf(0).back();
  EXPECT_EQ(logical.At(pool_node).data, nullptr);
  EXPECT_EQ(logical.At(pool_node).has_children, 1);

  // Members, dedicated spare and spare drives.
  auto* data = doc.List(kDocArrays).FindByKey(RElementKey(Server()->Key().System(), 29))->As<RUIArray>();
  std::vector<RUIScsi*> members;
  data->CollectChildren(members);
  EXPECT_EQ(ElementsOf(members), (std::vector<int32_t>{4, 5, 6, 7}));
  // The child count differs from the four collected members: in the logical tree DATA has one
  // child, its dedicated spare.
  EXPECT_EQ(data->GetChildCount(), 1);
  // The spare list keeps the dedicated spare (37) at index 0 and the pool spare (38) at index 1.
  auto* dedicated = doc.List(kDocSpares).at(0)->As<RUISpare>();
  ASSERT_TRUE(dedicated->IsDedicated());
  EXPECT_EQ(dedicated->Drive()->GetKey().Element(), 8);
  EXPECT_EQ(dedicated->GetArrayName(), "DATA");
  auto* pool = doc.List(kDocSpares).at(1)->As<RUISpare>();
  EXPECT_FALSE(pool->IsDedicated());
  EXPECT_EQ(pool->Drive()->GetKey().Element(), 14);
  auto* osprey = doc.List(kDocAdapters).at(0)->As<RUIAdapter>();
  std::vector<RUIArray*> arrays;
  osprey->GetArrays(arrays);
  EXPECT_EQ(ElementsOf(arrays), (std::vector<int32_t>{29, 34}));
  std::vector<RUIEncl*> enclosures;
  osprey->GetEnclosures(enclosures);
  EXPECT_EQ(ElementsOf(enclosures), (std::vector<int32_t>{10}));
  // With one pool spare already on the Osprey, three more pool spare slots are reported free.
  EXPECT_EQ(osprey->GetFreePoolSpareSlots(), 3);
  // Lookup by name is case-sensitive: "DATA" exists, "data" does not.
  EXPECT_TRUE(doc.ArrayNameExists("DATA"));
  EXPECT_FALSE(doc.ArrayNameExists("data"));
}

TEST_F(ConfigDocumentEndToEndTest, DisplayRowsOfTheDefaultConfiguration) {
  CScDoc doc(Server()->Key());
  const int32_t n = Server()->Key().System();
  // Every lookup uses the server's system number n with the given element number.
  auto find = [&](DocKind kind, int32_t element) {
    return doc.List(kind).FindByKey(RElementKey(n, element));
  };
  struct Case {
    DocKind kind;
    int32_t element;
    RUIDisplayInfo row;
  };
  // Each row holds the expected display fields, picture number first. Device 12's status adds its
  // array's running utility ("verifying") to "OK".
  const Case cases[] = {
      {kDocAdapters, 2, {168, "Adapter", "Adapter  Osprey 3400 Ultra2", "Osprey 3400 Ultra2", "OK",
                         "2 Channels", "", "", "", "Osprey 3400 Ultra2", ""}},
      {kDocChannels, 3, {200, "Channel A", "Channel A - SCSI", "SCSI", "Active",
                         "7 of 15 Max Devices", "", "", "", "", ""}},
      {kDocDevices, 4, {195, "Disk Drive", "Disk Drive - Member of 'DATA'", "Member of 'DATA'", "OK",
                        "17366 MB", "", "", "0", "TL-18200W", "TALLIS"}},
      {kDocDevices, 12, {198, "Disk Drive", "Disk Drive - Member of 'SYSTEM'",
                         "Member of 'SYSTEM'", "OK, verifying array 'SYSTEM'", "8683 MB", "", "",
                         "0", "NV-9100LW", "NORVIK"}},
      {kDocDevices, 8, {195, "Disk Drive", "Disk Drive - Spare for 'DATA'", "Spare for 'DATA'", "OK",
                        "17366 MB", "", "", "4", "TL-18200W", "TALLIS"}},
      {kDocDevices, 24, {184, "CD ROM", "CD ROM", "", "OK", "", "", "", "5", "CDR-40X", "NORVIK"}},
      {kDocEnclosures, 10, {229, " Enclosure", " Enclosure", "", "OK", "12 Slots", "", "", "6",
                            "KS-BAY12 SAF-TE", "KESTREL"}},
      {kDocArrays, 29, {173, "Array 'DATA'", "Array 'DATA' - Unused", "Unused", "Fault tolerant",
                        "52099 MB", "0", "RAID 5", "", "", ""}},
      {kDocArrays, 34, {176, "Array 'SYSTEM'", "Array 'SYSTEM' - Partitioned, verifying",
                        "Partitioned", "verifying", "8683 MB", "1", "RAID 1", "", "", ""}},
      {kDocSpares, 37, {215, "Spare for 'DATA'", "Spare for 'DATA'", "Dedicated spare", "OK",
                        "TL-18200W", "", "", "", "", ""}},
      {kDocSpares, 38, {215, "Pool spare", "Pool spare", "Spare for  'DATA', 'SYSTEM'", "OK",
                        "QD-36400LW", "", "", "", "", ""}},
  };
  // SCOPED_TRACE names the failing element, and the whole row is compared at once, so any field
  // that differs fails the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    RUIData* o = find(c.kind, c.element);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(RowOf(o), c.row);
  }
  // The root object is read the same way; only picture, label, utilization and status are checked
  // here.
  const RUIDisplayInfo server = RowOf(doc.Root());
  EXPECT_EQ(server.picture, 167);
  EXPECT_EQ(server.tree_label, "System  " + HostName());
  EXPECT_EQ(server.utilization, "Windows NT");
  EXPECT_EQ(server.status, "OK");
}

// What the information pages read from the objects of the shipped configuration.
TEST_F(ConfigDocumentEndToEndTest, InformationRecordsOfTheDefaultConfiguration) {
  CScDoc doc(Server()->Key());
  const int32_t n = Server()->Key().System();
  auto* data = doc.List(kDocArrays).FindByKey(RElementKey(n, 29))->As<RUIArray>();
  auto* system = doc.List(kDocArrays).FindByKey(RElementKey(n, 34))->As<RUIArray>();
  // Both arrays are refreshed before GetInformation so it reads their current records.
  data->Refresh();
  system->Refresh();
  ArrayInformation info;
  ASSERT_TRUE(data->GetInformation(info));
  EXPECT_EQ(info.server_name, HostName());
  EXPECT_EQ(info.adapter_model, "Osprey 3400 Ultra2");
  EXPECT_EQ(info.raid_type, "RAID 5");
  EXPECT_EQ(info.member_count, "4");
  EXPECT_EQ(info.stripe, "64 KB");
  EXPECT_EQ(info.dedicated_spares, 1);
  EXPECT_EQ(info.pool_spares, 1);
  // The creation field is only checked to differ from "Not Available", not compared with a value.
  EXPECT_NE(info.created, "Not Available");
  EXPECT_EQ(info.last_reconstruct, "Never");
  EXPECT_EQ(info.partitions_text, "No");
  EXPECT_EQ(info.cache_state, "Enabled");
  EXPECT_EQ(info.picture, kPicArrayPage);
  // The same ArrayInformation is reused for SYSTEM; only the fields asserted afterwards are
  // checked for the second array.
  ASSERT_TRUE(system->GetInformation(info));
  EXPECT_EQ(info.stripe, "");
  EXPECT_EQ(info.partitions_text, "Yes");
  EXPECT_EQ(info.utility, "verifying");

  auto* member = doc.List(kDocDevices).FindByKey(RElementKey(n, 12))->As<RUIScsi>();
  member->Refresh();
  DeviceDescription d;
  ASSERT_TRUE(member->GetDescription(d));
  // The location text joins bus, channel and SCSI ID exactly as shown, including no space after
  // the comma before "SCSI".
  EXPECT_EQ(d.location, "Bus 1, Channel B,SCSI ID 0");
  EXPECT_EQ(d.smart, "Enabled");
  EXPECT_EQ(d.vendor, "NORVIK");
  EXPECT_EQ(d.capacity, "8683 MB");
  EXPECT_TRUE(d.usage_lines.empty());
  EXPECT_EQ(d.picture, 501);

  auto* pool = doc.List(kDocSpares).FindByKey(RElementKey(n, 38))->As<RUISpare>();
  SpareInformation s;
  ASSERT_TRUE(pool->GetInformation(s));
  EXPECT_EQ(s.target, "for Pool of Spares");
  ASSERT_EQ(s.servable.size(), 2u);
  // Each servable entry is the array name, 56 spaces, then the RAID level in parentheses.
  EXPECT_EQ(s.servable[0], std::string("DATA") + std::string(56, ' ') + "( RAID 5 )");
  ChannelDescription c;
  ASSERT_TRUE(doc.List(kDocChannels).FindByKey(RElementKey(n, 11))->As<RUIChannel>()->GetDescription(c));
  EXPECT_EQ(c.name, "Channel B");
  // Channel B holds six devices, matching the six disk drives under it in the physical tree.
  EXPECT_EQ(c.devices, 6u);
  EXPECT_EQ(c.max_devices, 15u);
}

// A drive failed through the service's control socket takes its pool spare with it:
// the re-read configuration drops the spare and the "Spare Pool" node, keeps every
// other object, and the views hear of the change and of the reload.
TEST_F(ConfigDocumentEndToEndTest, FailedSpareDriveIsDroppedOnRebuild) {
  CScDoc doc(Server()->Key());
  ViewRecorder view;
  doc.AddView(&view);
  // Control answers with text; only its first two characters are compared, so an "ok" with more
  // text after it passes.
  ASSERT_EQ(session_.Service().Control("fail-drive 14").substr(0, 2), "ok");
  // CheckServer is what makes the document notice the change; the view is told once that the
  // configuration is changing and once that it reloaded.
  ASSERT_TRUE(Server()->CheckServer());
  EXPECT_EQ(view.Count(kHintConfigChanging), 1);
  EXPECT_EQ(view.Count(kHintConfigReloaded), 1);
  EXPECT_EQ(KeysOf(doc.List(kDocSpares)), (std::set<int32_t>{37}));
  EXPECT_EQ(KeysOf(doc.List(kDocArrays)), (std::set<int32_t>{29, 34}));
  // The failed drive stays in the device list, so the count stays 17; only the spare object 38 is
  // gone.
  EXPECT_EQ(doc.List(kDocDevices).size(), 17u);
  RUIData* drive = doc.List(kDocDevices).FindByKey(RElementKey(Server()->Key().System(), 14));
  ASSERT_NE(drive, nullptr);
  const RUIDisplayInfo row = RowOf(drive);
  // The drive's row now shows "down", a different picture, and "Unused" instead of "Pool spare".
  EXPECT_EQ(row.status, "down");
  EXPECT_EQ(row.picture, 196);
  EXPECT_EQ(row.tree_label, "Disk Drive - Unused");
  TreeRecorder logical;
  doc.FillLogicalTree(logical);
  // The top level lists only the two arrays: the Spare Pool node is gone with its only spare.
  EXPECT_EQ(logical.Labels(0), (std::vector<std::string>{"Array 'DATA' - Unused",
                                                          "Array 'SYSTEM' - Partitioned, verifying"}));
}

// An array created and a pool spare added through the service's own commands appear
// in the rebuilt document with their members and drives.
TEST_F(ConfigDocumentEndToEndTest, CreatedArrayAndAddedSpareAppearAfterRebuild) {
  CScDoc doc(Server()->Key());
  ViewRecorder view;
  doc.AddView(&view);
  namespace q = api::create_request;
  // The request buffer is zero-filled, and only the fields set below are written, at their offsets
  // in api::create_request. The two member elements are consecutive 32-bit values.
  std::array<uint8_t, q::kSize> create{};
  create[q::kRaidType] = api::comp::kRaid1;
  create[q::kMemberCount] = 2;
  platform::StoreText(create.data() + q::kName, q::kNameSize, "MIRROR2");
  create[q::kFormat] = q::kFormatValue;
  create[q::kInitKind] = q::kNoInitialize;
  platform::StoreU32(create.data() + q::kElements, 16);
  platform::StoreU32(create.data() + q::kElements + 4, 17);
  // Execute returns 0 when the service accepts the command.
  ASSERT_EQ(Server()->Execute(CMD_CREATE_ARRAY, create.data(), create.size()), 0u);
  // The next change is meant for the configuration with the new array.
  ASSERT_TRUE(Server()->CheckServer());
  // The pool spare request carries only the device element (15) at kDevice; the rest stays zero.
  std::array<uint8_t, api::spare_request::kWireSize> spare{};
  platform::StoreU32(spare.data() + api::spare_request::kDevice, 15);
  ASSERT_EQ(Server()->Execute(CMD_ADD_POOL_SPARE, spare.data(), spare.size()), 0u);

  // The second CheckServer picks up the added spare, so the view has heard of two reloads in all:
  // one per change.
  ASSERT_TRUE(Server()->CheckServer());
  EXPECT_EQ(view.Count(kHintConfigReloaded), 2);
  ASSERT_EQ(doc.List(kDocArrays).size(), 3u);
  // The new array is expected at index 2, after DATA (29) and SYSTEM (34).
  auto* mirror = doc.List(kDocArrays).at(2)->As<RUIArray>();
  EXPECT_EQ(mirror->Name(), "MIRROR2");
  std::vector<RUIScsi*> members;
  mirror->CollectChildren(members);
  EXPECT_EQ(ElementsOf(members), (std::vector<int32_t>{16, 17}));
  EXPECT_EQ(RowOf(members[0]).utilization, "Member of 'MIRROR2'");
  ASSERT_EQ(doc.List(kDocSpares).size(), 3u);
  std::vector<int32_t> pool_drives;
  for (const auto& s : doc.List(kDocSpares).Objects())
    if (!s->As<RUISpare>()->IsDedicated()) pool_drives.push_back(s->As<RUISpare>()->Drive()->GetKey().Element());
  // The pool spares are collected in list order: the existing 14, then the added 15.
  EXPECT_EQ(pool_drives, (std::vector<int32_t>{14, 15}));
  EXPECT_EQ(RowOf(doc.List(kDocDevices).FindByKey(RElementKey(Server()->Key().System(), 15))).utilization,
            "Pool spare");
}

// A configuration change while a dialog is open is held back until the command ends:
// the document stops following element changes, refuses nothing by itself, and then
// shows its message once and rebuilds.
TEST_F(ConfigDocumentEndToEndTest, ChangeDuringACommandIsAppliedAtItsEnd) {
  CScDoc doc(Server()->Key());
  ViewRecorder view;
  doc.AddView(&view);
  // The screen port only records message ids; the text is ignored.
  class Screen : public ConfigScreenPort {
   public:
    void ShowMessage(uint32_t id, const std::string&) override { ids.push_back(id); }
    std::vector<uint32_t> ids;
  } screen;
  doc.SetScreen(&screen);
  // From here until EndCommand the document records configuration changes instead of rebuilding.
  doc.BeginCommand();
  ASSERT_EQ(session_.Service().Control("fail-drive 14").substr(0, 2), "ok");
  ASSERT_TRUE(Server()->CheckServer());
  // The change is flagged, but no reload has reached the view and the spare list is unchanged.
  EXPECT_TRUE(doc.ConfigChanged());
  EXPECT_EQ(view.Count(kHintConfigReloaded), 0);
  EXPECT_EQ(doc.List(kDocSpares).size(), 2u);  // not rebuilt yet
  // A second change during the same command still leads to one message and one rebuild at its end.
  ASSERT_EQ(session_.Service().Control("fail-drive 15").substr(0, 2), "ok");
  ASSERT_TRUE(Server()->CheckServer());
  // After EndCommand the document shows message 648 once, rebuilds once, keeps only spare 37, and
  // clears the changed flag.
  doc.EndCommand(true);
  EXPECT_EQ(screen.ids, (std::vector<uint32_t>{648}));
  EXPECT_EQ(view.Count(kHintConfigReloaded), 1);
  EXPECT_EQ(KeysOf(doc.List(kDocSpares)), (std::set<int32_t>{37}));
  EXPECT_FALSE(doc.ConfigChanged());
}

// Commands sent from the objects reach the service, and their results come back.
TEST_F(ConfigDocumentEndToEndTest, CommandsFromObjectsReachTheService) {
  CScDoc doc(Server()->Key());
  const int32_t n = Server()->Key().System();
  auto* osprey = doc.List(kDocAdapters).FindByKey(RElementKey(n, 2))->As<RUIAdapter>();
  // After the cache bias is set, the stored adapter element is reloaded and then the UI object
  // refreshed, so the record read below carries the new value.
  ASSERT_TRUE(osprey->SetCacheBias(api::comp::kCacheFavorBlock));
  ASSERT_TRUE(ReloadComponent(*theDataStore->Dictionary(kTypeAdapter)->Find(RElementKey(n, 2))));
  osprey->Refresh();
  // The cache mode is read straight from the adapter record at kCacheMode.
  EXPECT_EQ(osprey->Element()->Record()[api::comp::adapter::kCacheMode], api::comp::kCacheFavorBlock);
  // The next changes are meant for the configuration with the new cache bias.
  ASSERT_TRUE(Server()->CheckServer());

  auto* disk = doc.List(kDocDevices).FindByKey(RElementKey(n, 4))->As<RUIScsi>();
  // Blinking is switched on and then off; both calls are expected to succeed.
  EXPECT_TRUE(disk->BlinkOn());
  EXPECT_TRUE(disk->BlinkOff());

  auto* data = doc.List(kDocArrays).FindByKey(RElementKey(n, 29))->As<RUIArray>();
  data->Refresh();
  // A fault-tolerant array is not offline: the service refuses to reactivate it.
  EXPECT_FALSE(data->Reactivate());
  // LastStatus keeps the service's status for the refused command.
  EXPECT_EQ(Server()->LastStatus(), api::kStatusBadState);

  RCacheSettings cache;
  ASSERT_TRUE(data->GetCacheSettings(cache));
  // The default cache settings for DATA are read before one field is changed.
  EXPECT_EQ(cache.assigned_blocks, 4096u);
  EXPECT_EQ(cache.look_ahead, 16u);
  EXPECT_EQ(cache.array_name, "DATA");
  cache.look_ahead = 8;
  // After a successful set the object no longer holds cache settings; ReloadCacheSettings reads
  // them again, and the new look-ahead of 8 is returned.
  ASSERT_TRUE(data->SetCacheSettings(&cache));
  EXPECT_FALSE(data->HasCacheSettings());
  data->ReloadCacheSettings();
  RCacheSettings again;
  ASSERT_TRUE(data->GetCacheSettings(again));
  EXPECT_EQ(again.look_ahead, 8u);
}

// An element's own change reaches the views through the document: the object and
// those that show it with it are told.
TEST_F(ConfigDocumentEndToEndTest, ElementChangeIsPassedToTheViews) {
  CScDoc doc(Server()->Key());
  ViewRecorder view;
  doc.AddView(&view);
  const int32_t n = Server()->Key().System();
  // The element comes from the data store dictionary, not from the document's device list.
  RElement* stored = theDataStore->Dictionary(kTypeDevice)->Find(RElementKey(n, 5));
  ASSERT_NE(stored, nullptr);
  // What a device element does when an event about it arrives.
  ASSERT_TRUE(ReloadComponent(*stored));
  // The notification goes through the device dictionary. The document is expected to pass it on
  // for the device, its channel, and array 29, since device 5 is a member of DATA.
  theDataStore->Dictionary(kTypeDevice)->Notify(kNoteElementChanged, stored);
  RUIData* device = doc.List(kDocDevices).FindByKey(RElementKey(n, 5));
  EXPECT_TRUE(view.Told(kNoteElementChanged, device));
  EXPECT_TRUE(view.Told(kNoteElementChanged, device->As<RUIScsi>()->GetChannel()));
  EXPECT_TRUE(view.Told(kNoteElementChanged, doc.List(kDocArrays).FindByKey(RElementKey(n, 29))));
}

}  // namespace
}  // namespace vmr::console::config
