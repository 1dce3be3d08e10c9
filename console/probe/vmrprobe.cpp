// vmrprobe: shows what a client of the array-management service sees through the
// client library, in the console's words: the components (the state of every drive
// and array, the channel and SCSI ID of every device), the connections and the
// newest events with their texts from the service's message catalogues.
//
//   vmrprobe [number of events, default 10]
//
// It answers at once: without a service it says what it found in its place.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>

#include "api/api_records.h"
#include "api/component_record.h"
#include "api/service_presence.h"
#include "api/service_records.h"
#include "api/vxm_client.h"
#include "console/config/objects/record_texts.h"
#include "console/core/files/message_catalog.h"
#include "platform/bytes.h"
#include "platform/program_help.h"
#include "platform/machine_root.h"

namespace {

using namespace vmr::api;
namespace config = vmr::console::config;
// More than any configuration holds; bounds a service that keeps answering.
constexpr size_t kMaxComponents = 4096;
using vmr::platform::LoadU32;
using vmr::platform::LoadU8;

const char* KindText(uint16_t kind) {
  switch (kind) {
    case kKindServer: return "server";
    case kKindAdapter: return "adapter";
    case kKindChannel: return "channel";
    case kKindDevice: return "device";
    case kKindSingleDrive: return "drive";
    case kKindArray: return "array";
    case kKindMemberDrive: return "member drive";
    case kKindSparePool: return "spare pool";
    case kKindArrayGroup: return "array group";
    case kKindSpare: return "spare";
    case kKindEnclosure: return "enclosure";
    default: return "unknown";
  }
}

using NextComponent = uint32_t (*)(Session, uint32_t*, ApiComponent*, uint32_t*);
using NextConnection = uint32_t (*)(Session, uint32_t*, ApiConnection*);

// The physical components by number: a drive's line names the state and place of
// its device.
std::map<uint32_t, ApiComponent> PhysicalComponents() {
  std::map<uint32_t, ApiComponent> found;
  uint32_t cursor = 0;
  ApiComponent component{};
  uint32_t size = kComponentSize;
  while (found.size() < kMaxComponents &&
         vxmGetNextPhysicalComponent(0, &cursor, &component, &size) == kStatusOk) {
    found[cursor] = component;
    size = kComponentSize;
  }
  return found;
}

// How a list ended, where it did not end as enumerations do.
void ReportEnd(uint32_t status) {
  if (status == kStatusOk) {
    std::printf("  (stopped after %zu: the service went on answering)\n", kMaxComponents);
  } else if (status != kStatusEndOfEnumeration) {
    std::printf("  (ended with status 0x%x)\n", status);
  }
}

void PrintComponents(const char* title, NextComponent next,
                     const std::map<uint32_t, ApiComponent>& physical) {
  std::printf("%s components:\n", title);
  const auto lookup = [&physical](uint32_t number) -> const uint8_t* {
    const auto it = physical.find(number);
    return it == physical.end() ? nullptr : it->second.data();
  };
  uint32_t cursor = 0, status = kStatusEndOfEnumeration;
  for (size_t shown = 0; shown < kMaxComponents; ++shown) {
    ApiComponent component{};
    uint32_t size = kComponentSize;
    if ((status = next(0, &cursor, &component, &size)) != kStatusOk) break;
    const uint8_t* r = component.data();
    const std::string state = config::ComponentStatus(r, lookup);
    std::string line = config::ComponentName(r);
    if (!state.empty()) line += std::string(line.size() < 24 ? 24 - line.size() : 0, ' ') + "  " + state;
    std::printf("  %4u  %-12s  %s\n", cursor, KindText(comp::KindOf(r)), line.c_str());
  }
  ReportEnd(status);
}

void PrintConnections(const char* title, NextConnection next) {
  std::printf("%s connections (upper -> lower):\n", title);
  uint32_t cursor = 0, status = kStatusEndOfEnumeration;
  for (size_t shown = 0; shown < kMaxComponents; ++shown) {
    ApiConnection connection{};
    if ((status = next(0, &cursor, &connection)) != kStatusOk) break;
    std::printf("  %4u -> %u\n", LoadU32(connection.data() + kConnUpper),
                LoadU32(connection.data() + kConnLower));
  }
  ReportEnd(status);
}

const char* SeverityText(uint8_t severity) {
  switch (severity) {
    case kSevCritical: return "critical";
    case kSevWarning: return "warning";
    case kSevInformational: return "informational";
    default: return "unknown";
  }
}

// The events with their texts from the service's message catalogues, as the
// console's event log shows them.
void PrintEvents(uint32_t wanted) {
  vmr::console::RMessageCatalogSet catalogues(vmr::platform::MachineRoot() /
                                              std::string(kServiceDirName));
  ApiEvent event{};
  uint32_t newest = 0;
  const uint32_t status = vxmGetLastEvent(0, &newest, &event);
  if (status != kStatusOk) {
    std::printf("events: none (status 0x%x)\n", status);
    return;
  }
  std::printf("newest events (the newest is number %u):\n", newest);
  uint32_t cursor = newest > wanted ? newest - wanted : 0;
  for (size_t shown = 0; shown < kMaxComponents && vxmGetNextEvent(0, &cursor, &event) == kStatusOk;
       ++shown) {
    const uint8_t* r = event.data();
    const time_t when = LoadU32(r + kEvTime);
    char time_text[32] = "no time";
    if (when != 0) std::strftime(time_text, sizeof time_text, "%Y-%m-%d %H:%M:%S", std::localtime(&when));
    std::printf("  #%u  %s  %-13s  %s\n", LoadU32(r + kEvNumber), time_text,
                SeverityText(LoadU8(r + kEvSeverity)), catalogues.FormatEvent(event).c_str());
  }
}

}  // namespace

constexpr const char* kUsage =
    "usage: vmrprobe [number of events, 0 to 4096, default 10]\n"
    "Shows what a client of this machine's array service sees through the client library:\n"
    "the physical and logical components, their connections and the newest events.\n"
    "Exit status 0, or 1 at once with what was found in place of the service; 2 with this\n"
    "text for an argument that is not such a number.\n"
    "Needs: a running arraysvc on the same machine root.";

namespace {

// The number of events asked for: decimal digits only, at most kMaxComponents (no more
// are shown); nullopt for anything else ("abc", "-5", "10x", a second argument).
std::optional<uint32_t> EventCount(int argc, char** argv) {
  if (argc < 2) return 10;
  const std::string word = argv[1];
  if (argc > 2 || word.empty() || word.size() > 4 ||
      word.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const unsigned long count = std::stoul(word);
  if (count > kMaxComponents) return std::nullopt;
  return static_cast<uint32_t>(count);
}

}  // namespace

int main(int argc, char** argv) {
  if (vmr::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  const std::optional<uint32_t> count = EventCount(argc, argv);
  if (!count) {
    if (argc > 2) {
      std::fprintf(stderr, "vmrprobe: one argument at most, the number of events\n%s\n", kUsage);
    } else {
      std::fprintf(stderr, "vmrprobe: not a number of events from 0 to %zu: \"%s\"\n%s\n", kMaxComponents,
                   argv[1], kUsage);
    }
    return 2;
  }
  const uint32_t events = *count;
  // Looked at first: the library would wait 20 s for a service that is not there.
  if (const ServicePresence presence = FindService(); !presence.present) {
    std::fprintf(stderr, "vmrprobe: %s\n", DescribeServiceAbsence().c_str());
    return 1;
  }
  uint16_t major = 0, minor = 0;
  const uint32_t status = vxmApiInitialize(kInitSingleTry, &major, &minor);
  if (status != kStatusOk) {
    std::fprintf(stderr, "vmrprobe: the array service did not take this client (0x%x): %s\n",
                 status, DescribeServiceAbsence().c_str());
    return 1;
  }
  std::printf("client library %u.%u, connected\n", major, minor);
  const auto physical = PhysicalComponents();
  PrintComponents("physical", vxmGetNextPhysicalComponent, physical);
  PrintComponents("logical", vxmGetNextLogicalComponent, physical);
  PrintConnections("physical", vxmGetNextPhysicalConnection);
  PrintConnections("logical", vxmGetNextLogicalConnection);
  PrintConnections("physical-to-logical", vxmGetNextPhysLogConnection);
  PrintEvents(events);
  vxmApiTerminate();
  return 0;
}
