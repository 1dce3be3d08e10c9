// vmrfleetdemo: the demo's many-host mode. Three managed servers (the shipped
// configuration, a second one and one with a failing enclosure) and a management
// station on a simulated network; shows what the station's client sees of each
// server through libvxmapi.so, in the console's words (the state of every array
// and drive, each drive's channel and SCSI ID), then fails a drive on one server
// and shows the events that reach the station with their catalogue texts.
// Everything it made is gone when it ends.
//
//   vmrfleetdemo <arraysvc configuration folder>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "api/api_records.h"
#include "api/component_record.h"
#include "api/service_records.h"
#include "console/config/objects/record_texts.h"
#include "console/core/files/message_catalog.h"
#include "platform/bytes.h"
#include "platform/program_help.h"
#include "testing/sim_fleet.h"
#include "testing/station_console.h"

namespace {

using namespace vmr;
using testing::SimFleet;
namespace config = console::config;

constexpr const char* kPassword = "demo";

const char* KindName(uint16_t kind) {
  switch (kind) {
    case api::kKindAdapter: return "adapters";
    case api::kKindChannel: return "channels";
    case api::kKindDevice: return "devices";
    case api::kKindSpare: return "spares";
    case api::kKindEnclosure: return "enclosures";
    default: return nullptr;
  }
}

// How many of `count` status bytes at `at` report a failure (anything but 0 or
// "not installed").
int Failed(const uint8_t* record, size_t at, size_t count) {
  int failed = 0;
  for (size_t i = 0; i < count; ++i) failed += record[at + i] != 0 && record[at + i] != 0x80;
  return failed;
}

// What the station's client sees of a server, in the console's words: the counts of
// its parts, the state of every array and drive (with each drive's device number,
// channel and SCSI ID), and its enclosures' fans and power supplies.
void ShowServer(testing::StationConsole& console, testing::StationSession& s) {
  std::array<uint8_t, api::server_info::kSize> info{};
  platform::StoreU16(info.data() + api::server_info::kMajor, 4);
  platform::StoreU16(info.data() + api::server_info::kMinor, 1);
  if (console.Call([&] { return vxmGetServerInfo(s.b(), info.data()); }) != 0) {
    std::printf("  (no answer)\n");
    return;
  }
  std::map<std::string, int> counts;
  std::map<uint32_t, api::ApiComponent> physical;
  std::vector<std::pair<uint32_t, api::ApiComponent>> logical;
  console.In([&] {
    uint32_t cursor = 0;
    for (int n = 0; n < 4096; ++n) {
      api::ApiComponent c{};
      uint32_t size = c.size();
      if (vxmGetNextPhysicalComponent(s.b(), &cursor, c.data(), &size) != 0) break;
      physical[cursor] = c;
    }
    cursor = 0;
    for (int n = 0; n < 4096; ++n) {
      api::ApiComponent c{};
      uint32_t size = c.size();
      if (vxmGetNextLogicalComponent(s.b(), &cursor, c.data(), &size) != 0) break;
      logical.emplace_back(cursor, c);
    }
  });
  const auto lookup = [&physical](uint32_t number) -> const uint8_t* {
    const auto it = physical.find(number);
    return it == physical.end() ? nullptr : it->second.data();
  };
  std::vector<std::string> lines;
  for (const auto& [number, c] : logical) {
    if (api::comp::KindOf(c.data()) != api::kKindArray) continue;
    ++counts["arrays"];
    lines.push_back("array \"" + config::ComponentName(c.data()) + "\": " +
                    config::ComponentStatus(c.data(), lookup));
  }
  for (const auto& [number, c] : physical) {
    const uint16_t kind = api::comp::KindOf(c.data());
    if (const char* name = KindName(kind)) ++counts[name];
    const std::string state =
        kind == api::kKindDevice ? config::DeviceRecordState(c.data()) : std::string();
    if (!state.empty()) {
      lines.push_back("drive, device " + std::to_string(number) + ", " +
                      config::DeviceRecordLocation(c.data()) + ": " + state + " (" +
                      config::ComponentName(c.data()) + ")");
    }
    const auto layout = kind == api::kKindEnclosure ? api::comp::EnclosureLayoutOf(c.data())
                                                    : std::nullopt;
    if (!layout) continue;
    namespace e = api::comp::enclosure;
    char line[256];
    std::snprintf(line, sizeof line, "enclosure \"%s\": %d of %u fans failed, %d of %u power supplies failed",
                  platform::LoadText(c.data() + e::kName, e::kNameSize).c_str(),
                  Failed(c.data(), layout->fans, c[e::kFanCount]), c[e::kFanCount],
                  Failed(c.data(), layout->supplies, c[e::kPowerSupplyCount]),
                  c[e::kPowerSupplyCount]);
    lines.push_back(line);
  }
  std::printf("  server \"%s\":",
              platform::LoadText(info.data() + api::server_info::kName, api::server_info::kNameSize).c_str());
  for (const auto& [name, n] : counts) std::printf(" %d %s", n, name.c_str());
  std::printf("\n");
  for (const auto& line : lines) std::printf("    %s\n", line.c_str());
}

const char* Severity(uint8_t s) {
  return s == api::kSevCritical ? "critical" : s == api::kSevWarning ? "warning" : "informational";
}

}  // namespace

int main(int argc, char** argv) {
  if (vmr::platform::AnswerHelp(argc, argv,
                                "usage: vmrfleetdemo <arraysvc configuration folder>\n"
                                "The demo's many-host mode: three managed servers and a "
                                "management station on a simulated\nnetwork; shows what the "
                                "station sees of each and the events of a failed drive.\n"
                                "Needs: root (network namespaces), rpcbind, and the suite's "
                                "programs beside this one.")) {
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: vmrfleetdemo <arraysvc configuration folder>\n");
    return 2;
  }
  const std::string why = testing::SimNetwork::Unavailable();
  if (!why.empty()) {
    std::fprintf(stderr, "vmrfleetdemo: %s\n", why.c_str());
    return 1;
  }
  const std::filesystem::path folder = argv[1];
  SimFleet::Options options;
  options.configs = {folder / "default.json", folder / "second.json",
                     folder / "failing-enclosure.json"};
  options.password = kPassword;
  std::printf("demo: making a station and three servers, each a host of its own on 198.18.0.0/24\n");
  SimFleet fleet(options);
  if (!fleet.ok()) {
    std::fprintf(stderr, "vmrfleetdemo: the simulated network did not come up\n");
    return 1;
  }
  testing::StationConsole console(*fleet.station().host);
  std::vector<testing::StationSession> sessions(fleet.server_count());
  std::vector<size_t> all;
  for (size_t i = 0; i < fleet.server_count(); ++i) {
    const std::string address = fleet.server(i).host->address();
    std::printf("demo: the station (%s) logs on to %s (%s) and announces itself\n",
                fleet.station().host->address().c_str(), address.c_str(),
                options.configs[i].filename().c_str());
    if (console.Open(address, kPassword, &sessions[i]) != 0 || console.Announce(sessions[i]) != 0) {
      std::fprintf(stderr, "vmrfleetdemo: %s does not take the station\n", address.c_str());
      return 1;
    }
    ShowServer(console, sessions[i]);
    all.push_back(i);
  }
  if (!testing::PrimeEvents(fleet, console, all)) {
    std::fprintf(stderr, "vmrfleetdemo: events do not reach the station\n");
    return 1;
  }
  const size_t before = console.arrivals().size();
  const size_t faulty = 2;
  const std::string faulty_name = fleet.server(faulty).host->address();
  std::printf("demo: on %s a member of the RAID 5 array fails (device 5)\n", faulty_name.c_str());
  std::printf("demo: arraysvc answers: %s\n", fleet.Control(faulty, "fail-drive 5").c_str());
  console.PumpUntil([&] { return console.arrivals().size() > before + 1; }, std::chrono::seconds(20));
  console.PumpUntil([] { return false; }, std::chrono::seconds(1));  // and what follows at once
  std::printf("demo: events at the station's window since then:\n");
  // Their texts come from the server's message catalogues, as the console shows them.
  console::RMessageCatalogSet catalogues(fleet.server(faulty).host->root() /
                                         std::string(api::kServiceDirName));
  for (size_t i = before; i < console.arrivals().size(); ++i) {
    const auto& e = console.arrivals()[i];
    std::printf("  from %s: event %u, %s: %s\n", e.server.c_str(), e.number,
                Severity(e.event[api::kEvSeverity]), catalogues.FormatEvent(e.event).c_str());
  }
  std::printf("demo: what the station's client sees of %s now:\n", faulty_name.c_str());
  ShowServer(console, sessions[faulty]);
  std::printf("demo: stopping every host; nothing stays behind\n");
  return 0;
}
