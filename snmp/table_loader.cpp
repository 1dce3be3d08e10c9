/*
 * Loads the service's five tables (physical and logical components, and physical, logical and
 * physical-to-logical connections) into LoadedTables under one timestamp. acyc_loadvxmgrtables
 * fetches a stamp and then enumerates each table in turn with a cursor. It starts the whole load
 * over when the service reports a lost configuration or when the connections name missing
 * components, up to kMaxTableReloads extra passes. Any other service failure, or too many reloads,
 * clears the tables and returns false. In verbose mode each loaded table is dumped before the
 * consistency check.
 */
#include "snmp/table_loader.h"

#include "api/component_record.h"
#include "platform/bytes.h"

namespace vmr::snmp {

namespace {

using platform::LoadU16;
using platform::LoadU32;
using platform::LoadU8;
namespace comp = api::comp;

// kDone ends a table normally, kReload asks for a fresh pass, and kFailed aborts the load.
enum class FetchEnd { kDone, kReload, kFailed };

struct ListNames {
  const char* interface_name;
};

FetchEnd FetchComponents(ServiceLink& service, DiagLog& log, ComponentTable table, uint32_t stamp,
                         const ListNames& names, std::vector<LoadedComponent>* out,
                         uint32_t* status_out) {
  uint32_t cursor = 0;
  for (;;) {
    LoadedComponent item;
    // Each request record carries the pass's stamp at kConfigStamp, because the record goes out as
    // the request's component buffer.
    platform::StoreU32(item.record.data() + comp::kConfigStamp, stamp);
    // The cursor starts at 0 and is advanced by the service on each call.
    uint32_t status = service.GetNextComponent(table, &cursor, &item.record);
    // End of enumeration is the normal exit, so an empty table gives an empty list.
    if (status == api::kStatusEndOfEnumeration) return FetchEnd::kDone;
    if (status != api::kStatusOk) {
      log.Printf("VX Manager interface failure while loading %s tables: %x\n",
                 names.interface_name, status);
      *status_out = status;
      // Only a lost configuration connection is retried; either way the status is kept for the
      // caller's final message.
      return status == kStatusConnectionLost ? FetchEnd::kReload : FetchEnd::kFailed;
    }
    // The stored index is the cursor after the call, which FindPhysical and FindLogical later
    // match against connection ends.
    item.index = cursor;
    out->push_back(item);
  }
}

// Runs the same loop as FetchComponents for connection records, but places no stamp in the
// request.
FetchEnd FetchConnections(ServiceLink& service, DiagLog& log, ConnectionTable table,
                          const ListNames& names, std::vector<LoadedConnection>* out,
                          uint32_t* status_out) {
  uint32_t cursor = 0;
  for (;;) {
    LoadedConnection item;
    uint32_t status = service.GetNextConnection(table, &cursor, &item.record);
    if (status == api::kStatusEndOfEnumeration) return FetchEnd::kDone;
    if (status != api::kStatusOk) {
      log.Printf("VX Manager interface failure while loading %s tables: %x\n",
                 names.interface_name, status);
      *status_out = status;
      return status == kStatusConnectionLost ? FetchEnd::kReload : FetchEnd::kFailed;
    }
    item.index = cursor;
    out->push_back(item);
  }
}

// Reads the text field at offset, width bytes long.
std::string Text(const api::ApiComponent& r, size_t offset, size_t width) {
  return platform::LoadText(r.data() + offset, width);
}

// Writes one numbered line per component; physical adapters, physical devices and every enclosure
// get a second line of hardware fields.
void LogComponent(DiagLog& log, int n, const LoadedComponent& c, bool physical) {
  const uint8_t* r = c.record.data();
  switch (c.Kind()) {
    case api::kKindServer:
      log.Printf(" %d: Server: name: %s\n", n,
                 Text(c.record, comp::server::kName, comp::server::kNameSize).c_str());
      break;
    case api::kKindAdapter:
      if (physical) {
        log.Printf(" %d: Mboard: idx: %d, name: %s, capabilities: %x\n", n, c.index,
                   Text(c.record, comp::adapter::kModel, comp::adapter::kModelSize).c_str(),
                   LoadU32(r + comp::adapter::kFlags));
        log.Printf("     ver: %d, rev: %d, bustype: %d, busnum: %d, numchan: %d, irq: %d\n",
                   LoadU16(r + comp::adapter::kFirmwareMajor),
                   LoadU16(r + comp::adapter::kFirmwareMinor),
                   LoadU16(r + comp::adapter::kBusKind), LoadU8(r + comp::adapter::kPciBus),
                   LoadU32(r + comp::adapter::kChannelCount), LoadU8(r + comp::adapter::kIrq));
      } else {
        log.Printf(" %d: Mboard: index: %d, name: %s\n", n, c.index,
                   Text(c.record, comp::adapter::kModel, comp::adapter::kModelSize).c_str());
      }
      break;
    case api::kKindChannel:
      if (physical)
        log.Printf(" %d: Channel: idx: %d numberofdevices: %d, maxdevices: %d\n", n, c.index,
                   LoadU32(r + comp::channel::kDeviceCount),
                   LoadU32(r + comp::channel::kMaxDevices));
      else
        log.Printf(" %d: Channel: index: %d\n", n, c.index);
      break;
    case api::kKindDevice: {
      std::string vendor = Text(c.record, comp::device::kVendor, comp::device::kVendorSize);
      std::string product = Text(c.record, comp::device::kProduct, comp::device::kProductSize);
      if (physical) {
        log.Printf(" %d: Device: idx: %d, type: %d, vndr: %s, mdl: %s, rev: %s\n", n, c.index,
                   LoadU16(r + comp::device::kPeripheralType), vendor.c_str(), product.c_str(),
                   Text(c.record, comp::device::kRevision, comp::device::kRevisionSize).c_str());
        log.Printf("     chan/scsi/lun: %d/%d/%d buswidth: %d, capacity: %d, SMART: %d\n",
                   LoadU8(r + comp::device::kChannelNumber), LoadU16(r + comp::device::kScsiId),
                   LoadU8(r + comp::device::kLun), LoadU16(r + comp::device::kBusWidth),
                   static_cast<int>(LoadU32(r + comp::device::kCapacityBlocks)),
                   LoadU8(r + comp::device::kSmartState));
      } else {
        log.Printf(" %d: Device: index: %d, vendor: %s, model: %s\n", n, c.index, vendor.c_str(),
                   product.c_str());
      }
      break;
    }
    case api::kKindSingleDrive: log.Printf(" %d: Single\n", n); break;
    case api::kKindArray: log.Printf(" %d: Array\n", n); break;
    case api::kKindMemberDrive: log.Printf(" %d: Adrive\n", n); break;
    case api::kKindSparePool: log.Printf(" %d: Sparepool\n", n); break;
    case api::kKindArrayGroup: log.Printf(" %d: Arraygroup\n", n); break;
    case api::kKindSpare: log.Printf(" %d: Aspare\n", n); break;
    case api::kKindEnclosure:
      log.Printf(" %d: Enclosure: idx: %d, type: %d, desc: %s\n", n, c.index,
                 LoadU8(r + comp::enclosure::kType),
                 Text(c.record, comp::enclosure::kName, comp::enclosure::kNameSize).c_str());
      log.Printf("     chan/scsi/lun: %d/%d/%d buswidth: %d\n",
                 LoadU16(r + comp::enclosure::kChannelNumber), LoadU8(r + comp::enclosure::kScsiId),
                 LoadU8(r + comp::enclosure::kLun), LoadU16(r + comp::enclosure::kBusWidth));
      break;
    default: log.Printf(" %d: Unknown\n", n); break;
  }
}

void LogTables(DiagLog& log, const LoadedTables& t) {
  // Nothing is formatted unless verbose, so a normal load pays only for this check.
  if (!log.Verbose()) return;
  log.acyc_writelog("Physical component table:\n");
  int n = 0;
  for (const auto& c : t.physical) LogComponent(log, n++, c, true);
  log.acyc_writelog("Logical component table:\n");
  n = 0;
  for (const auto& c : t.logical) LogComponent(log, n++, c, false);
  auto connections = [&log](const char* heading, const std::vector<LoadedConnection>& list) {
    log.acyc_writelog(heading);
    int i = 0;
    for (const auto& c : list) log.Printf(" %d: Forward: %d,  Back: %d\n", i++, c.Forward(), c.Back());
  };
  connections("Physical connection table:\n", t.physical_connections);
  connections("Logical connection table:\n", t.logical_connections);
  connections("Physical to Logical connection table:\n", t.physical_to_logical);
}

// false: the first violation (logged) asks for another pass.
bool Consistent(DiagLog& log, const LoadedTables& t) {
  // Both ends of every physical and logical connection must name a loaded component; a missing end
  // fails the check, and the caller starts a new pass.
  for (const auto& c : t.physical_connections) {
    if (t.FindPhysical(c.Back()) == nullptr) {
      log.Printf("acyc_loadvxmgrtables:\tconsistency check, phyconn.back = %d\n", c.Back());
      return false;
    }
    if (t.FindPhysical(c.Forward()) == nullptr) {
      log.Printf("acyc_loadvxmgrtables:\tconsistency check, phyconn.forward = %d\n", c.Forward());
      return false;
    }
  }
  for (const auto& c : t.logical_connections) {
    if (t.FindLogical(c.Back()) == nullptr) {
      log.Printf("acyc_loadvxmgrtables:\tconsistency check, logconn.back = %d\n", c.Back());
      return false;
    }
    if (t.FindLogical(c.Forward()) == nullptr) {
      log.Printf("acyc_loadvxmgrtables:\tconsistency check, logconn.forward = %d\n", c.Forward());
      return false;
    }
  }
  // Only logged.
  for (const auto& c : t.physical_to_logical) {
    if (t.FindPhysical(c.Back()) == nullptr)
      log.Printf("acyc_loadvxmgrtables:\tconsistency check, phylogconn.back = %d\n", c.Back());
    if (t.FindLogical(c.Forward()) == nullptr)
      log.Printf("acyc_loadvxmgrtables:\tconsistency check, phylogconn.forward = %d\n",
                 c.Forward());
  }
  return true;
}

}  // namespace

// Kind, Back and Forward decode fixed fields of the raw record; Back is the upper end and Forward
// the lower.
uint16_t LoadedComponent::Kind() const { return comp::KindOf(record.data()); }
uint32_t LoadedConnection::Back() const { return LoadU32(record.data() + api::kConnUpper); }
uint32_t LoadedConnection::Forward() const { return LoadU32(record.data() + api::kConnLower); }

// The stamp is reset too, so a failed load never leaves an old stamp beside empty lists.
void LoadedTables::Clear() {
  stamp = 0;
  physical.clear();
  logical.clear();
  physical_connections.clear();
  logical_connections.clear();
  physical_to_logical.clear();
}

// This is a linear search by the service's index, not by position, and gives nullptr when the
// index is absent.
const LoadedComponent* LoadedTables::FindPhysical(uint32_t index) const {
  for (const auto& c : physical)
    if (c.index == index) return &c;
  return nullptr;
}

const LoadedComponent* LoadedTables::FindLogical(uint32_t index) const {
  for (const auto& c : logical)
    if (c.index == index) return &c;
  return nullptr;
}

bool acyc_loadvxmgrtables(ServiceLink& service, DiagLog& log, LoadedTables* t) {
  // These names are used only in failure messages.
  static const ListNames kPhysical{"physical component"};
  static const ListNames kLogical{"logical component"};
  static const ListNames kPhysConn{"physical connection"};
  static const ListNames kLogConn{"logical connection"};
  static const ListNames kPhysLogConn{"physical to logical connection"};

  for (int pass = 0;; ++pass) {
    // With kMaxTableReloads = N, passes 0..N run and pass N+1 gives up, so the tables are fetched
    // at most N+1 times.
    if (pass > 0) {
      if (pass > kMaxTableReloads) {
        log.acyc_writelog("acyc_loadvxmgrtables: maximum table reloads exceeded\n");
        t->Clear();
        return false;
      }
      log.acyc_writelog("acyc_loadvxmgrtables: table reload initiated\n");
    }
    // Each pass starts from empty tables, so entries from an abandoned pass cannot mix with new
    // ones.
    t->Clear();
    uint32_t status = service.GetTimeStamp(&t->stamp);
    // A timestamp failure is never retried: it clears the tables and fails at once.
    if (status != api::kStatusOk) {
      log.Printf("acyc_loadvxmgrtables: VX Manager interface failure while fetching timestamp: %x\n",
                 status);
      t->Clear();
      return false;
    }

    // Each table is fetched only if every table before it finished; the first kReload or kFailed
    // skips the rest, and status holds that call's code.
    FetchEnd end = FetchComponents(service, log, ComponentTable::kPhysical, t->stamp, kPhysical,
                                   &t->physical, &status);
    if (end == FetchEnd::kDone)
      end = FetchComponents(service, log, ComponentTable::kLogical, t->stamp, kLogical,
                            &t->logical, &status);
    if (end == FetchEnd::kDone)
      end = FetchConnections(service, log, ConnectionTable::kPhysical, kPhysConn,
                             &t->physical_connections, &status);
    if (end == FetchEnd::kDone)
      end = FetchConnections(service, log, ConnectionTable::kLogical, kLogConn,
                             &t->logical_connections, &status);
    if (end == FetchEnd::kDone)
      end = FetchConnections(service, log, ConnectionTable::kPhysicalToLogical, kPhysLogConn,
                             &t->physical_to_logical, &status);
    // A lost configuration restarts at the stamp fetch and counts as a reload.
    if (end == FetchEnd::kReload) continue;
    if (end == FetchEnd::kFailed) {
      log.Printf("Error loading VX Manager tables: %d\n", static_cast<int>(status));
      log.acyc_writelog("VX Manager tables failed to load\n");
      t->Clear();
      return false;
    }

    LogTables(log, *t);
    // Inconsistent tables are retried like a lost configuration and count against the same limit.
    if (!Consistent(log, *t)) continue;
    log.acyc_writelog("VX Manager tables successfully reloaded\n");
    return true;
  }
}

}  // namespace vmr::snmp
