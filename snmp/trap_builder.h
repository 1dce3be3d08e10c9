// From a translated event to a trap: the rebuild its state asks for, the MIB row of
// the component it concerns, and the trap's varbinds and trap-log text. The agent
// runs these in order under the MIB mutex (snmp/agent.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "snmp/diag_log.h"
#include "snmp/mib_store.h"
#include "snmp/mib_value.h"
#include "snmp/trap_translation.h"

namespace vmr::snmp {

inline constexpr uint32_t kTrapVarbindBase = 9000;
// Trap varbind names: …2.12.9000.x.
enum TrapVarbindId : uint32_t {
  kVbSeverity = 9001,
  kVbRow = 9002,
  kVbControllerState = 9003,
  kVbVolumeSetState = 9004,
  kVbUtility = 9005,
  kVbActivityStatus = 9006,
  kVbSpareState = 9007,
  kVbEnclosureComponent = 9008,
  kVbEnclosureNumber = 9009,
  kVbEnclosureState = 9010,
};
Oid TrapVarbindOid(uint32_t id);

struct TrapVarbind {
  Oid name;
  MibValue value;
};

struct TrapDescription {
  int32_t specific = 0;
  std::vector<TrapVarbind> varbinds;
  std::string text;  // the trap-log text
};

// What a trap's state asks of the MIB before its row is looked up: a rebuild now
// (the component may be new), a rebuild before the next request, or nothing.
enum class TrapRebuild { kNone, kNow, kLater };
TrapRebuild RebuildFor(const TrapRequest& req);

// The name the builder of a kind logs under ("storagedevicechange_traps", …).
const char* BuilderName(TrapKind kind);

// The row OID of the component the trap concerns; nullopt (logged) when the store
// has no such row. A device index that is a bridge controller turns *kind into a
// controller trap.
std::optional<Oid> FindTrapRow(MibStore& store, const TrapRequest& req, TrapKind* kind,
                               DiagLog& log);

// The trap of `kind` about `row`: specific code, varbinds in order and the trap-log
// text. nullopt (logged) when a state value lies outside its range.
std::optional<TrapDescription> DescribeTrap(const TrapRequest& req, TrapKind kind,
                                            const Oid& row, DiagLog& log);

}  // namespace vmr::snmp
