// vmrprobe: shows what a client of the array-management service sees through the
// client library: the components, the connections and the newest events.
//
//   vmrprobe [number of events, default 10]
//
// It answers at once: without a service it says what it found in its place.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "api/api_records.h"
#include "api/component_record.h"
#include "api/service_presence.h"
#include "api/vxm_client.h"
#include "platform/bytes.h"
#include "platform/program_help.h"

namespace {

using namespace vmr::api;
using vmr::platform::LoadText;
using vmr::platform::LoadU16;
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

// The component's name, for the kinds that carry one.
std::string NameText(const ApiComponent& c) {
  // The kind decides which field holds the name; the device is the only kind whose text joins two
  // fields, vendor and product, with one space between them.
  const uint8_t* r = c.data();
  switch (comp::KindOf(r)) {
    case kKindServer: return LoadText(r + comp::server::kName, comp::server::kNameSize);
    case kKindAdapter: return LoadText(r + comp::adapter::kModel, comp::adapter::kModelSize);
    case kKindDevice:
      return LoadText(r + comp::device::kVendor, comp::device::kVendorSize) + " " +
             LoadText(r + comp::device::kProduct, comp::device::kProductSize);
    case kKindSingleDrive:
    case kKindMemberDrive: return LoadText(r + comp::drive::kName, comp::drive::kNameSize);
    case kKindArray: return LoadText(r + comp::array::kName, comp::array::kNameSize);
    case kKindArrayGroup:
      return LoadText(r + comp::array_group::kName, comp::array_group::kNameSize);
    case kKindSparePool:
      return LoadText(r + comp::spare_pool::kName, comp::spare_pool::kNameSize);
    case kKindSpare: return LoadText(r + comp::spare::kName, comp::spare::kNameSize);
    case kKindEnclosure: return LoadText(r + comp::enclosure::kName, comp::enclosure::kNameSize);
    // Kinds with no case here, such as channel or any unknown code, print an empty name.
    default: return "";
  }
}

using NextComponent = uint32_t (*)(Session, uint32_t*, ApiComponent*, uint32_t*);
using NextConnection = uint32_t (*)(Session, uint32_t*, ApiConnection*);

// Walks one enumeration from cursor 0. `next` moves the cursor in place, and the cursor value
// after each call is printed as the component's number.
void PrintComponents(const char* title, NextComponent next) {
  std::printf("%s components:\n", title);
  uint32_t cursor = 0, status;
  for (;;) {
    // A fresh zeroed record on each pass: the record is sent to the service as well as returned,
    // so nothing left from the previous component goes out.
    ApiComponent component{};
    // The size word is in-out and is copied back on success, so it is reset each pass; otherwise a
    // size the service shrank would carry into the next call.
    uint32_t size = kComponentSize;
    if ((status = next(0, &cursor, &component, &size)) != kStatusOk) break;
    const uint16_t kind = comp::KindOf(component.data());
    std::printf("  %4u  %-12s  %s\n", cursor, KindText(kind), NameText(component).c_str());
  }
  if (status != kStatusEndOfEnumeration) std::printf("  (ended with status 0x%x)\n", status);
}

void PrintConnections(const char* title, NextConnection next) {
  std::printf("%s connections (upper -> lower):\n", title);
  uint32_t cursor = 0, status;
  for (;;) {
    ApiConnection connection{};
    // Connections carry no size word: only the cursor and the record travel.
    if ((status = next(0, &cursor, &connection)) != kStatusOk) break;
    std::printf("  %4u -> %u\n", LoadU32(connection.data() + kConnUpper),
                LoadU32(connection.data() + kConnLower));
  }
  if (status != kStatusEndOfEnumeration) std::printf("  (ended with status 0x%x)\n", status);
}

const char* SeverityText(uint8_t severity) {
  switch (severity) {
    case kSevCritical: return "critical";
    case kSevWarning: return "warning";
    case kSevInformational: return "informational";
    default: return "unknown";
  }
}

// The arguments as "type:value" items; strings are read inside the string area only.
std::string ArgumentsText(const ApiEvent& e) {
  const uint8_t* r = e.data();
  std::string text;
  // A count byte above kEvMaxArgs is cut to kEvMaxArgs, so the loop never reads past the argument
  // slots.
  const size_t count = std::min<size_t>(LoadU8(r + kEvArgCount), kEvMaxArgs);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* arg = r + kEvArgs + i * kEvArgSize;
    const uint32_t type = LoadU32(arg), value = LoadU32(arg + 4);
    char item[128];
    switch (type) {
      case kArgString:
        // The value is an offset into the string area, and the read is bounded by the bytes left
        // there. For example, offset 10 reads at most kEvStringAreaSize - 10 bytes. An offset
        // equal to the area size counts as outside.
        if (value < kEvStringAreaSize) {
          // A string longer than the 128-byte item is cut by snprintf.
          std::snprintf(item, sizeof item, "\"%s\"",
                        LoadText(r + kEvStringArea + value, kEvStringAreaSize - value).c_str());
        } else {
          std::snprintf(item, sizeof item, "(string outside the area)");
        }
        break;
      case kArgChar: std::snprintf(item, sizeof item, "'%c'", static_cast<char>(value)); break;
      case kArgHex: std::snprintf(item, sizeof item, "0x%x", value); break;
      case kArgDecimal: std::snprintf(item, sizeof item, "%u", value); break;
      default: std::snprintf(item, sizeof item, "(type %u)", type); break;
    }
    // The comma goes only before the second and later items.
    text += (i ? ", " : "") + std::string(item);
  }
  return text;
}

void PrintEvents(uint32_t wanted) {
  ApiEvent event{};
  uint32_t newest = 0;
  // Fills `newest` with the cursor of the newest event. Any failure, including no events or no
  // connection, prints "none".
  const uint32_t status = vxmGetLastEvent(0, &newest, &event);
  if (status != kStatusOk) {
    std::printf("events: none (status 0x%x)\n", status);
    return;
  }
  std::printf("newest events (the newest is number %u):\n", newest);
  // With newest 50 and wanted 10, the cursor starts at 40 and the loop fetches the events after
  // it, up to 50. With wanted 50 or more, it starts at 0 and shows them all. With wanted 0, the
  // cursor equals newest and only the header prints.
  uint32_t cursor = newest > wanted ? newest - wanted : 0;
  while (vxmGetNextEvent(0, &cursor, &event) == kStatusOk) {
    const uint8_t* r = event.data();
    const time_t when = LoadU32(r + kEvTime);
    char time_text[32] = "no time";
    // A time of 0 keeps "no time". The formatted date is 19 characters, so it fits the 32-byte
    // buffer.
    if (when != 0) std::strftime(time_text, sizeof time_text, "%Y-%m-%d %H:%M:%S", std::localtime(&when));
    std::printf("  #%u  %s  %-13s  category %u  status %u  %s:%u  [%s]\n", LoadU32(r + kEvNumber),
                time_text, SeverityText(LoadU8(r + kEvSeverity)), LoadU16(r + kEvCategory),
                LoadU16(r + kEvStatusCode), LoadText(r + kEvMessageFile, kEvMessageFileSize).c_str(),
                LoadU32(r + kEvMessageNumber), ArgumentsText(event).c_str());
  }
}

}  // namespace

constexpr const char* kUsage =
    "usage: vmrprobe [number of events, default 10]\n"
    "Shows what a client of this machine's array service sees through the client library:\n"
    "the physical and logical components, their connections and the newest events.\n"
    "Exit status 0, or 1 at once with what was found in place of the service.\n"
    "Needs: a running arraysvc on the same machine root.";

int main(int argc, char** argv) {
  if (vmr::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  // A non-numeric argument gives 0 from strtoul, so no events are listed.
  const uint32_t events = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 10;
  // Looked at first: the library would wait 20 s for a service that is not there.
  if (const ServicePresence presence = FindService(); !presence.present) {
    std::fprintf(stderr, "vmrprobe: %s\n", DescribeServiceAbsence().c_str());
    return 1;
  }
  uint16_t major = 0, minor = 0;
  // kInitSingleTry makes one connection attempt instead of kConnectTries. The version words are
  // filled even when the attempt fails.
  const uint32_t status = vxmApiInitialize(kInitSingleTry, &major, &minor);
  if (status != kStatusOk) {
    std::fprintf(stderr, "vmrprobe: the array service did not take this client (0x%x): %s\n",
                 status, DescribeServiceAbsence().c_str());
    return 1;
  }
  std::printf("client library %u.%u, connected\n", major, minor);
  // Every call passes session 0, and all five listings run before the events.
  PrintComponents("physical", vxmGetNextPhysicalComponent);
  PrintComponents("logical", vxmGetNextLogicalComponent);
  PrintConnections("physical", vxmGetNextPhysicalConnection);
  PrintConnections("logical", vxmGetNextLogicalConnection);
  PrintConnections("physical-to-logical", vxmGetNextPhysLogConnection);
  PrintEvents(events);
  // Stops any event thread and says goodbye, bounded to kGoodbyeBound unless a stop was requested.
  // Its status is not checked, and the exit is 0 either way.
  vxmApiTerminate();
  return 0;
}
