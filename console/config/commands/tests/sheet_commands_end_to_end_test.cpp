// The small dialogs' commands against a real arraysvc through libvxmapi.so: what each
// sends changes the service as asked, and a refused request changes nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "api/component_record.h"
#include "api/service_records.h"
#include "console/config/caching/adapter_caching.h"
#include "console/config/caching/caching_commands.h"
#include "console/config/caching/optimize_performance.h"
#include "console/config/commands/array_commands.h"
#include "console/config/commands/pause_io.h"
#include "console/config/commands/server_commands.h"
#include "console/config/document/sc_doc.h"
#include "console/config/enclosure/enclosure_pages.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_encl.h"
#include "console/config/objects/ui_scsi.h"
#include "console/config/objects/ui_spare.h"
#include "console/config/sheets/info_pages.h"
#include "console/core/events/event_dictionary.h"
#include "console/core/files/message_catalog.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/element_types.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/login_prompt.h"
#include "console/config/tests/support/local_session.h"

namespace vmr::console::config {
namespace {

using test_support::HostName;

class SheetCommandsEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(session_.Start(), "");
  }
  RSystemElement* Server() { return session_.Server(); }

  test_support::LocalSession session_;
};


RUIArray* ArrayOf(CScDoc& doc, int32_t element) {
  RUIData* o = test_support::ObjectOf(doc, kDocArrays, element);
  return o ? o->As<RUIArray>() : nullptr;
}

uint8_t LunOf(RUIArray* a) {
  a->Refresh();
  return a->Element()->Record()[api::comp::array::kLun];
}

// Pause I/O of the array DATA: the Osprey allows 12 units of five seconds; a period
// outside 5..60 is refused with its reason; an accepted one pauses the array in the
// service; the command is closed on every path, Cancel included.
TEST_F(SheetCommandsEndToEndTest, PauseIoLimitsAndSends) {
  CScDoc doc(Server()->Key());
  RUIArray* data = ArrayOf(doc, 29);
  ASSERT_NE(data, nullptr);
  data->Refresh();
  PauseIoModel probe(data);
  EXPECT_EQ(probe.MaxSeconds(), 60u);
  EXPECT_EQ(probe.Question(),
            "Are you sure you want to pause I/O to all channels on the  Osprey 3400 Ultra2 [PCI bus "
            "number: " + std::to_string(data->GetAdapter()->GetBusNumber()) + "] on " + HostName() +
                "? The maximum allowable pause period is 60 seconds.");
  // The text as typed, at the edges of 5..60: nothing is clamped or put back.
  const std::pair<const char*, int> periods[] = {{"4", -1}, {"5", 1}, {"60", 12}, {"61", -1},
                                                 {"0", -1}, {"1000", -1}, {"30 s", -1}, {"", -1}};
  for (const auto& [typed, units] : periods) {
    SCOPED_TRACE(typed);
    const auto a = probe.Accept(typed);
    EXPECT_EQ(a.accepted, units >= 0);
    EXPECT_EQ(a.message, units >= 0 ? "" : "Invalid pause period.");
    if (units >= 0) {
      EXPECT_EQ(a.request[6], units);
    }
  }

  EXPECT_EQ(RunPauseIo(doc, data, [](PauseIoModel&) { return std::optional<PauseRequest>(); }),
            PauseOutcome::kCancelled);
  EXPECT_FALSE(doc.CommandInProgress());
  data->Refresh();
  EXPECT_FALSE(data->Paused());

  const PauseOutcome sent = RunPauseIo(doc, data, [](PauseIoModel& m) {
    const auto a = m.Accept("30");
    EXPECT_TRUE(a.accepted);
    // An array is paused through its members: scope 0.
    EXPECT_EQ(a.request, (PauseRequest{29, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0}));
    return std::optional<PauseRequest>(a.request);
  });
  EXPECT_EQ(sent, PauseOutcome::kSent);
  EXPECT_FALSE(doc.CommandInProgress());
  ASSERT_TRUE(ReloadComponent(*theDataStore->Dictionary(kTypeArray)->Find(data->GetKey())));
  data->Refresh();
  EXPECT_TRUE(data->Paused());
}

// A device's pause goes out with its own command and pauses the drive in the service.
TEST_F(SheetCommandsEndToEndTest, PauseIoOfADevice) {
  CScDoc doc(Server()->Key());
  RUIData* disk = doc.List(kDocDevices).FindByKey(RElementKey(doc.ServerKey().System(), 16));
  ASSERT_NE(disk, nullptr);
  disk->Refresh();
  ASSERT_FALSE(disk->IsPaused());
  // A device is paused as one unit: scope 255, which the service insists on.
  EXPECT_EQ(RunPauseIo(doc, disk, [](PauseIoModel& m) {
              EXPECT_EQ(m.Accept("5").request, (PauseRequest{16, 0, 0, 0, 255, 0, 1, 0, 0, 0, 0}));
              return std::optional<PauseRequest>(m.Accept("5").request);
            }),
            PauseOutcome::kSent);
  ASSERT_TRUE(ReloadComponent(*theDataStore->Dictionary(kTypeDevice)->Find(disk->GetKey())));
  disk->Refresh();
  EXPECT_TRUE(disk->IsPaused());
}

// A device whose element disappears while the dialog is open is lost to the dialog.
TEST_F(SheetCommandsEndToEndTest, PauseIoFollowsTheDeviceGoing) {
  CScDoc doc(Server()->Key());
  RUIData* disk = doc.List(kDocDevices).FindByKey(RElementKey(doc.ServerKey().System(), 16));
  ASSERT_NE(disk, nullptr);
  PauseIoModel model(disk);
  EXPECT_FALSE(model.ObjectLost());
  ASSERT_NE(theDataStore->Dictionary(kTypeDevice)->Remove(disk->GetKey()), nullptr);
  EXPECT_TRUE(model.ObjectLost());
}

// Rename: the name goes whole to the service; a duplicate or an empty name is refused
// before anything is sent; a No to the question sends nothing.
TEST_F(SheetCommandsEndToEndTest, RenameChangesTheServiceAndRefusalsChangeNothing) {
  CScDoc doc(Server()->Key());
  RUIArray* data = ArrayOf(doc, 29);
  ChangeNameModel probe(data, &doc);
  EXPECT_EQ(probe.Caption(), "Change name - Array - DATA");
  EXPECT_EQ(probe.Accept("SYSTEM").message, "Array name duplicate");
  EXPECT_EQ(probe.Accept("DATA").message, "Array name duplicate");
  EXPECT_FALSE(probe.Accept("data").message.size());

  std::vector<std::string> asked;
  CommandScreen screen;
  screen.rename_dialog = [](ChangeNameModel& m) -> std::optional<std::string> {
    const auto a = m.Accept("  STORE ");
    if (!a.accepted) return std::nullopt;
    return a.name;
  };
  screen.ask = [&](const std::string& q) {
    asked.push_back(q);
    return asked.size() > 1;  // No the first time, Yes after
  };
  EXPECT_EQ(RunRename(doc, data, screen), CommandOutcome::kCancelled);
  EXPECT_EQ(asked.at(0), "Are you sure you want to change the array name?");
  EXPECT_FALSE(doc.CommandInProgress());
  EXPECT_EQ(RunRename(doc, data, screen), CommandOutcome::kSent);
  ASSERT_TRUE(Server()->CheckServer());
  EXPECT_TRUE(doc.ArrayNameExists("STORE"));
  EXPECT_FALSE(doc.ArrayNameExists("DATA"));
}

// Another console renames the array while this one's question is open. Whether its
// change event reaches this console before the Yes or not, this console's name is
// not sent over it: the other name stays, and the configuration is read again.
TEST_F(SheetCommandsEndToEndTest, ARenameConfirmedAfterAnotherChangeDoesNotOverwriteIt) {
  const struct {
    const char* what;
    bool event_arrives;       // the poll runs while the question is open
    int config_changed_boxes;  // shown by the command; else the refusal's error box says it
  } cases[] = {{"change event before the Yes", true, 1}, {"no event yet", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Server()->CheckServer());
    CScDoc doc(Server()->Key());
    RUIArray* data = ArrayOf(doc, 29);
    ASSERT_NE(data, nullptr);
    int boxes = 0;
    CommandScreen screen;
    screen.rename_dialog = [](ChangeNameModel&) -> std::optional<std::string> { return "FROM_A"; };
    screen.config_changed = [&] { ++boxes; };
    screen.ask = [&](const std::string&) {
      // The other console read the same configuration: its rename carries the stamp
      // this one holds too.
      AliasRequest other;
      EXPECT_TRUE(BuildAliasRequest(29, "FROM_B", other));
      EXPECT_EQ(Server()->Execute(CMD_CHANGE_ALIAS, other), 0u);
      if (c.event_arrives) {
        theDataStore->Events()->SetPullEvents(true);
        for (int i = 0; i < 20 && !doc.ConfigChanged(); ++i) theDataStore->Events()->Poll();
        theDataStore->Events()->SetPullEvents(false);
        EXPECT_TRUE(doc.ConfigChanged());
      }
      return true;
    };
    EXPECT_EQ(RunRename(doc, data, screen), CommandOutcome::kConfigChanged);
    EXPECT_EQ(boxes, c.config_changed_boxes);
    EXPECT_FALSE(doc.CommandInProgress());
    if (!c.event_arrives) {
      EXPECT_EQ(Server()->LastStatus(), api::kStatusStaleStamp);
      EXPECT_TRUE(Server()->Flags().config_stale);
    }
    ASSERT_TRUE(Server()->CheckServer());
    EXPECT_TRUE(doc.ArrayNameExists("FROM_B"));
    EXPECT_FALSE(doc.ArrayNameExists("FROM_A"));
    // Back to the first name for the next case.
    AliasRequest back;
    ASSERT_TRUE(BuildAliasRequest(29, "DATA", back));
    ASSERT_EQ(Server()->Execute(CMD_CHANGE_ALIAS, back), 0u);
  }
}

// Change LUN: the free LUNs of the adapter; the chosen one reaches the service; a LUN
// the adapter does not have is refused by the service and changes nothing.
TEST_F(SheetCommandsEndToEndTest, ChangeLunSendsTheChosenLun) {
  CScDoc doc(Server()->Key());
  RUIArray* data = ArrayOf(doc, 29);
  const uint8_t before = LunOf(data);
  ChangeLunModel model(data);
  ASSERT_FALSE(model.Choices().empty());
  EXPECT_EQ(model.Text(), "Array DATA at " + std::to_string(before));
  EXPECT_FALSE(model.Accept(-1).has_value());
  const std::optional<uint8_t> chosen = model.Accept(static_cast<int>(model.Choices().size()) - 1);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_NE(*chosen, before);

  CommandScreen screen;
  screen.ask = [](const std::string& q) {
    EXPECT_EQ(q, "Are you sure you want to change the Logical Unit Number(LUN)?");
    return true;
  };
  std::vector<std::string> shown;
  std::vector<uint32_t> statuses;
  screen.show = [&](const std::string& m) { shown.push_back(m); };
  screen.status_text = [&](uint32_t status) {
    statuses.push_back(status);
    RMessageCatalogSet catalogs(std::filesystem::path(VMR_TEST_SOURCE_DIR_DEFAULT) / "console/core/files/data");
    return catalogs.FormatStatus(status);
  };
  screen.lun_dialog = [](ChangeLunModel&) { return std::optional<uint8_t>(200); };
  EXPECT_EQ(RunChangeLun(doc, data, screen), CommandOutcome::kRefused);
  ASSERT_EQ(statuses, (std::vector<uint32_t>{api::kStatusBadParameter}));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0], "Description Not Available");
  EXPECT_NE(shown[0], "Message File is not available.");
  ASSERT_TRUE(Server()->CheckServer());
  data = ArrayOf(doc, 29);
  EXPECT_EQ(LunOf(data), before);

  screen.lun_dialog = [&](ChangeLunModel&) { return chosen; };
  EXPECT_EQ(RunChangeLun(doc, data, screen), CommandOutcome::kSent);
  EXPECT_FALSE(doc.CommandInProgress());
  ASSERT_TRUE(Server()->CheckServer());
  data = ArrayOf(doc, 29);
  ASSERT_TRUE(ReloadComponent(*theDataStore->Dictionary(kTypeArray)->Find(data->GetKey())));
  EXPECT_EQ(LunOf(data), *chosen);
}

// A named setting applied through Optimize Performance writes its four figures.
TEST_F(SheetCommandsEndToEndTest, NamedSettingWritesTheFourCacheFigures) {
  CScDoc doc(Server()->Key());
  RUIArray* data = ArrayOf(doc, 29);
  RUIPerformanceStore store((session_.Root() / "perfset.vmr").string());
  store.Add(std::make_unique<RUIPerformanceSetting>("Video", 16, 128, 16, 64));
  store.Add(std::make_unique<RUIPerformanceSetting>("Database", 0, 16, 16, 16));
  data->Refresh();
  RCacheSettings cache;
  ASSERT_TRUE(data->GetCacheSettings(cache));
  OptimizePerformanceModel model(data, cache, &store);
  EXPECT_EQ(model.SelectedName(), "Database");
  const auto ok = model.Ok(true, std::to_string(cache.assigned_blocks), "Video");
  ASSERT_TRUE(ok.closes) << ok.message;
  ASSERT_TRUE(ShouldSendCacheSettings(model.Result()));
  ASSERT_TRUE(data->SetCacheSettings(&model.Result()));
  data->ReloadCacheSettings();
  RCacheSettings again;
  ASSERT_TRUE(data->GetCacheSettings(again));
  EXPECT_EQ(again.demand, 16u);
  EXPECT_EQ(again.look_ahead, 128u);
  EXPECT_EQ(again.write_back, 16u);
  EXPECT_EQ(again.write_through, 64u);
}

// The caching dialog follows the adapter's capability bit, and the list shows the
// adapter's arrays.
TEST_F(SheetCommandsEndToEndTest, CachingDialogOfEachAdapter) {
  CScDoc doc(Server()->Key());
  const int32_t n = doc.ServerKey().System();
  for (int32_t element : {2, 18}) {
    auto* adapter = doc.List(kDocAdapters).FindByKey(RElementKey(n, element))->As<RUIAdapter>();
    const bool mode = adapter->GetFeatureFlags() & 0x8000;
    EXPECT_EQ(ChooseCachingDialog(*adapter),
              mode ? CachingDialogKind::kCachingMode : CachingDialogKind::kAdapterCaching);
  }
  auto* osprey = doc.List(kDocAdapters).FindByKey(RElementKey(n, 2))->As<RUIAdapter>();
  const AdapterCachingView v = DescribeAdapterCaching(*osprey);
  ASSERT_EQ(v.lines.size(), 2u);
  EXPECT_EQ(v.lines[0].text.substr(0, 5), "DATA\t");
  EXPECT_EQ(CachingModeIndex(*osprey), 0);
}

// Cehed access is read from the server and written back only when the box changed.
// The local service always allows guests and refuses to change that: the refusal is
// reported and the setting stays.
TEST_F(SheetCommandsEndToEndTest, CehedAccessIsReadAndARefusalChangesNothing) {
  std::vector<bool> seen;
  auto keep = [&](bool current) {
    seen.push_back(current);
    return std::optional<bool>(current);
  };
  EXPECT_EQ(RunGuestAccess(Server()->Key(), keep), GuestOutcome::kUnchanged);
  EXPECT_EQ(seen, std::vector<bool>{true});
  EXPECT_EQ(RunGuestAccess(Server()->Key(), [&](bool c) { return std::optional<bool>(!c); }),
            GuestOutcome::kRefused);
  EXPECT_EQ(RunGuestAccess(Server()->Key(), keep), GuestOutcome::kUnchanged);
  EXPECT_EQ(seen, (std::vector<bool>{true, true}));
  EXPECT_EQ(RunGuestAccess(Server()->Key(), [](bool) { return std::optional<bool>(); }),
            GuestOutcome::kCancelled);
}

// The caching commands: the box switched off reaches the service (the array's cache is
// disabled); an unchanged box sends nothing; the caching mode chosen is written.
TEST_F(SheetCommandsEndToEndTest, CachingCommandsChangeTheService) {
  CScDoc doc(Server()->Key());
  const int32_t n = doc.ServerKey().System();
  RUIArray* data = ArrayOf(doc, 29);
  data->Refresh();
  RUIPerformanceStore store((session_.Root() / "perfset.vmr").string());
  store.Add(std::make_unique<RUIPerformanceSetting>("Video", 16, 128, 16, 64));
  CachingScreen screen;
  bool box = true;
  screen.enable = [&](RCacheSettings& s) {
    ApplyEnableCaching(s, box);
    return true;
  };
  screen.optimize = [&](OptimizePerformanceModel& m) {
    return m.Ok(box, std::to_string(m.AssignedBlocks()), "Video").closes;
  };
  auto* adapter = data->GetAdapter();
  const bool named = UsesNamedSettings(*adapter);
  EXPECT_EQ(RunArrayCaching(doc, data, &store, screen),
            named ? CachingOutcome::kSent : CachingOutcome::kUnchanged);
  box = false;
  EXPECT_EQ(RunArrayCaching(doc, data, &store, screen), CachingOutcome::kSent);
  EXPECT_FALSE(doc.CommandInProgress());
  data->ReloadCacheSettings();
  RCacheSettings after;
  ASSERT_TRUE(data->GetCacheSettings(after));
  EXPECT_EQ(after.enabled, 0u);

  auto* osprey = doc.List(kDocAdapters).FindByKey(RElementKey(n, 2))->As<RUIAdapter>();
  screen.mode = [](int initial) { return initial; };
  EXPECT_EQ(RunCachingMode(doc, osprey, screen), CachingOutcome::kUnchanged);
  screen.mode = [](int) { return 2; };
  EXPECT_EQ(RunCachingMode(doc, osprey, screen), CachingOutcome::kSent);
  ASSERT_TRUE(ReloadComponent(*theDataStore->Dictionary(kTypeAdapter)->Find(osprey->GetKey())));
  osprey->Refresh();
  EXPECT_EQ(CachingModeIndex(*osprey), 2);
}

// An enclosure fault raised in the service shows in the component lists.
TEST_F(SheetCommandsEndToEndTest, EnclosureFaultsShowInTheComponentLists) {
  CScDoc doc(Server()->Key());
  auto* encl = doc.List(kDocEnclosures).at(0)->As<RUIEncl>();
  encl->Refresh();
  const auto fans = FanItems(*encl);
  ASSERT_FALSE(fans.empty());
  for (const auto& f : fans) EXPECT_EQ(f.text, "OK");
  const EnclosureInformation info = DescribeEnclosure(*encl);
  EXPECT_EQ(info.manufacturer, "KESTREL");
  EXPECT_EQ(info.header.substr(0, 6), "Bus = ");

  ASSERT_EQ(session_.Service().Control("enclosure-alarm 10 fan 1").substr(0, 2), "ok");
  ASSERT_EQ(session_.Service().Control("enclosure-alarm 10 power 1").substr(0, 2), "ok");
  ASSERT_EQ(session_.Service().Control("enclosure-alarm 10 temperature 1").substr(0, 2), "ok");
  ASSERT_TRUE(ReloadComponent(*theDataStore->Dictionary(kTypeEnclosure)->Find(encl->GetKey())));
  encl->Refresh();
  const auto failed = FanItems(*encl);
  EXPECT_EQ(failed.at(0).text, "Malfunctioning");
  EXPECT_EQ(failed.at(0).picture, kPicComponentFault);
  const auto supplies = PowerSupplyItems(*encl);
  ASSERT_FALSE(supplies.empty());
  EXPECT_EQ(supplies.at(0).picture, kPicComponentFault);
  const auto temps = TemperatureItems(*encl, TemperatureUnit::kCelsius);
  ASSERT_FALSE(temps.empty());
  EXPECT_EQ(temps.at(0).text, "45  \xC2\xB0" "C");
  EXPECT_EQ(temps.at(0).picture, kPicComponentFault);
  EXPECT_EQ(DescribeEnclosure(*encl).count_pictures[1], kPicComponentFault);
}

// An enclosure with fans [not installed, working, state 7] and supplies [not installed,
// status not reported]: an alarm on a unit not installed is refused and the lists show
// what they showed; a clear brings back what each alarmed unit showed before.
TEST(EnclosureAlarmsEndToEnd, TheListsShowNoFaultOnAUnitNotInstalledAndAClearBringsBackEachState) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("encl-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  nlohmann::json doc;
  {
    std::ifstream in(std::filesystem::path(VMR_TEST_SOURCE_DIR_DEFAULT) / "arraysvc/config/default.json");
    doc = nlohmann::json::parse(in);
  }
  nlohmann::json& e = doc["adapters"][0]["channels"][0]["enclosures"][0];
  e["fans"] = {0x80, 0, 7};
  e["power_supplies"] = {0x80, 33};
  std::ofstream(folder / "enclosure.json") << doc.dump(2);
  test_support::LocalSession session(folder / "enclosure.json");
  std::filesystem::remove_all(folder);
  ASSERT_EQ(session.Start(), "");
  CScDoc page(session.Server()->Key());
  auto* encl = page.List(kDocEnclosures).at(0)->As<RUIEncl>();
  auto texts = [&] {
    EXPECT_TRUE(ReloadComponent(*theDataStore->Dictionary(kTypeEnclosure)->Find(encl->GetKey())));
    encl->Refresh();
    std::vector<std::string> out;
    for (const auto& f : FanItems(*encl)) out.push_back(f.text);
    for (const auto& p : PowerSupplyItems(*encl)) out.push_back(p.text);
    return out;
  };
  const std::vector<std::string> before = texts();
  ASSERT_EQ(before.size(), 5u);
  EXPECT_EQ(before[0], "Not installed");
  EXPECT_EQ(before[3], "Not installed");

  EXPECT_EQ(session.Service().Control("enclosure-alarm 10 fan 1"), "error fan 1 is not installed");
  EXPECT_EQ(session.Service().Control("enclosure-alarm 10 power 1"), "error power supply 1 is not installed");
  EXPECT_EQ(texts(), before);
  ASSERT_EQ(session.Service().Control("enclosure-alarm 10 fan 3"), "ok");
  ASSERT_EQ(session.Service().Control("enclosure-alarm 10 power 2"), "ok");
  const std::vector<std::string> alarmed = texts();
  EXPECT_EQ(alarmed[2], "Malfunctioning");
  EXPECT_EQ(alarmed[4], "Bad state on");
  ASSERT_EQ(session.Service().Control("enclosure-clear 10"), "ok");
  EXPECT_EQ(texts(), before);
}

// The failing enclosure's power-on diagnostics fit their field and show whole.
TEST(EnclosureAlarmsEndToEnd, TheFailingEnclosuresDiagnosticsShowWhole) {
  test_support::LocalSession session(std::filesystem::path(VMR_TEST_SOURCE_DIR_DEFAULT) /
                                     "arraysvc/config/failing-enclosure.json");
  ASSERT_EQ(session.Start(), "");
  CScDoc page(session.Server()->Key());
  auto* encl = page.List(kDocEnclosures).at(0)->As<RUIEncl>();
  encl->Refresh();
  EXPECT_EQ(DescribeEnclosure(*encl).diagnostics, "Fan 2 and power supply 2 failed");
}

// The information pages of the shipped configuration, with their visibility rules.
TEST_F(SheetCommandsEndToEndTest, InformationPagesOfTheDefaultConfiguration) {
  CScDoc doc(Server()->Key());
  const int32_t n = doc.ServerKey().System();
  RUIArray* data = ArrayOf(doc, 29);
  data->Refresh();
  const auto array_pages = InformationPages(data);
  ASSERT_EQ(array_pages.size(), 2u);
  EXPECT_EQ(array_pages[1].caption, "Status");
  EXPECT_EQ(array_pages[1].Field("Utility Running:")->value, "None");
  EXPECT_EQ(array_pages[1].Field("Dedicated Spares:")->value, "1");
  EXPECT_EQ(array_pages[0].caption, "Description");
  EXPECT_EQ(array_pages[0].title, "DATA ( RAID 5 )");
  EXPECT_EQ(array_pages[0].Group("Members")->lines.size(), 4u);
  EXPECT_TRUE(array_pages[0].Field("Stripe Size:")->visible);
  RUIArray* system = ArrayOf(doc, 34);
  system->Refresh();
  const auto system_pages = InformationPages(system);
  EXPECT_FALSE(system_pages[0].Field("Stripe Size:")->visible);
  // A sheet opened again shows the members once.
  EXPECT_EQ(InformationPages(data)[0].Group("Members")->lines.size(), 4u);
  EXPECT_EQ(system_pages[1].Field("Utility Running:")->value, "verifying");

  auto* osprey = doc.List(kDocAdapters).FindByKey(RElementKey(n, 2))->As<RUIAdapter>();
  const auto adapter_pages = InformationPages(osprey);
  ASSERT_EQ(adapter_pages.size(), 3u);
  EXPECT_EQ(adapter_pages[0].title.substr(0, 20), "Osprey 3400 Ultra2, ");
  EXPECT_EQ(adapter_pages[1].caption, "Capabilities");
  EXPECT_FALSE(adapter_pages[1].groups.at(0).lines.empty());
  EXPECT_EQ(adapter_pages[2].caption, "Battery");
  EXPECT_EQ(adapter_pages[2].Group("Charge")->visible, (osprey->GetFeatureFlags2() & 0x8000) != 0);

  auto* pool = doc.List(kDocSpares).FindByKey(RElementKey(n, 38))->As<RUISpare>();
  pool->Refresh();
  EXPECT_EQ(InformationPages(pool).at(0).title, "Pool spare");
  EXPECT_EQ(InformationPages(pool).at(0).Group("Protected Arrays")->lines.size(), 2u);
  // "Capacity:" gives the drive's size, not its model.
  EXPECT_EQ(InformationPages(pool).at(0).Field("Capacity:")->value,
            std::to_string(pool->Drive()->GetSizeMB()) + " MB");
  EXPECT_NE(pool->Drive()->GetSizeMB(), 0u);
  auto* dedicated = doc.List(kDocSpares).FindByKey(RElementKey(n, 37))->As<RUISpare>();
  dedicated->Refresh();
  EXPECT_EQ(InformationPages(dedicated).at(0).title, "Dedicated to 'DATA'");
}

}  // namespace
}  // namespace vmr::console::config
