/*
 * Turns a translated event request into an SNMP trap in three steps run in order. RebuildFor reads
 * the request's states to say whether the MIB must be rebuilt first. FindTrapRow then finds the
 * component's row OID, matching controllers, devices, spares and enclosures by component index and
 * volume sets by name, and may turn a device request into a controller one. DescribeTrap builds
 * the specific code, varbinds and trap-log text from the kind FindTrapRow left. Each failure is
 * logged and returned as nullopt.
 */
#include "snmp/trap_builder.h"

namespace vmr::snmp {

// Varbind names are the view OID extended by 9000 and the id, e.g. kVbRow gives view.9000.9002.
Oid TrapVarbindOid(uint32_t id) {
  Oid oid = kViewOid;
  oid.push_back(kTrapVarbindBase);
  oid.push_back(id);
  return oid;
}

// Volume-set states 25 and 28, and controller or device state 1, ask for an immediate rebuild;
// controller or device state 4 asks for a later one. An enclosure asks for a rebuild only when
// state1 and state3 are both 1, and spare and activity requests never do.
TrapRebuild RebuildFor(const TrapRequest& req) {
  switch (req.kind) {
    case TrapKind::kVolumeSetState:  // ArrayAdded, NameChngd
      return req.state1 == 25 || req.state1 == 28 ? TrapRebuild::kNow : TrapRebuild::kNone;
    case TrapKind::kController:
    case TrapKind::kDevice:  // New now, Chgd later
      if (req.state1 == 1) return TrapRebuild::kNow;
      return req.state1 == 4 ? TrapRebuild::kLater : TrapRebuild::kNone;
    case TrapKind::kEnclosure:  // a cabinet Found
      return req.state1 == 1 && req.state3 == 1 ? TrapRebuild::kNow : TrapRebuild::kNone;
    default:
      return TrapRebuild::kNone;
  }
}

// kNone, or any value outside the cases, gives an empty log prefix.
const char* BuilderName(TrapKind kind) {
  switch (kind) {
    case TrapKind::kController: return "storagecontrollerchange_traps";
    case TrapKind::kDevice: return "storagedevicechange_traps";
    case TrapKind::kVolumeSetState: return "raid_volumesetstatechange_traps";
    case TrapKind::kVolumeSetActivity: return "raid_volumesetactivitychange_traps";
    case TrapKind::kSpare: return "raid_sparestatechange_traps";
    case TrapKind::kEnclosure: return "enclosurechange_traps";
    case TrapKind::kNone: break;
  }
  return "";
}

std::optional<Oid> FindTrapRow(MibStore& store, const TrapRequest& req, TrapKind* kind,
                               DiagLog& log) {
  // One predicate on a row's component serves controllers, devices, spares and enclosures alike.
  uint32_t index = req.component;
  auto by_component = [index](const MibRow& r) { return r.component == index; };
  switch (*kind) {
    case TrapKind::kController: {
      MibRow* row = store.FindIf(kGroupStorageController, by_component);
      if (row == nullptr) {
        log.Printf("acyc_obtain_storagecontroller_oid: storage controller not found: %d\n",
                    static_cast<int>(index));
        return std::nullopt;
      }
      return RowIndexOid(kGroupStorageController, row->index);
    }
    case TrapKind::kDevice:
    case TrapKind::kSpare: {
      // A device index belonging to a bridge controller row is reported as that controller, with
      // *kind rewritten before returning, so the caller must describe the trap using the updated
      // kind. Spares skip this check.
      if (*kind == TrapKind::kDevice) {
        MibRow* bridge = store.FindIf(kGroupStorageController, [index](const MibRow& r) {
          return r.component == index && r.bridge;
        });
        if (bridge != nullptr) {
          *kind = TrapKind::kController;
          return RowIndexOid(kGroupStorageController, bridge->index);
        }
      }
      MibRow* row = store.FindIf(kGroupStorageDevice, by_component);
      if (row == nullptr) {
        log.Printf("acyc_obtain_storagedevice_oid: storage device not found: %d\n",
                    static_cast<int>(index));
        return std::nullopt;
      }
      return RowIndexOid(kGroupStorageDevice, row->index);
    }
    case TrapKind::kEnclosure: {
      MibRow* row = store.FindIf(kGroupEnclosure, by_component);
      if (row == nullptr) {
        log.Printf("acyc_obtain_enclosure_oid: enclosure not found: %d\n",
                    static_cast<int>(index));
        return std::nullopt;
      }
      return RowIndexOid(kGroupEnclosure, row->index);
    }
    case TrapKind::kVolumeSetState:
    case TrapKind::kVolumeSetActivity: {
      // A request flagged for the enterprise row points at the view OID itself, with no name
      // lookup.
      if (req.enterprise_row) return kViewOid;
      if (!req.name) {
        log.acyc_writelog("acyc_obtain_volumeset_oid: NULL name pointer\n");
        return std::nullopt;
      }
      const std::string& name = *req.name;
      // Volume sets are matched by their third column's text against the request's name.
      MibRow* row = store.FindIf(kGroupVolumeSet, [&name](const MibRow& r) {
        return r.columns[2].text == name;
      });
      if (row == nullptr) {
        log.Printf("acyc_obtain_volumeset_oid: volume set not found: %s\n", name.c_str());
        return std::nullopt;
      }
      return RowIndexOid(kGroupVolumeSet, row->index);
    }
    case TrapKind::kNone: break;
  }
  return std::nullopt;
}

std::optional<TrapDescription> DescribeTrap(const TrapRequest& req, TrapKind kind,
                                            const Oid& row, DiagLog& log) {
  const int32_t severity = SeverityVarbind(req.severity);
  // The log prefix follows req.kind, so a device trap turned into a controller one still logs
  // under the device builder's name.
  const char* builder = BuilderName(req.kind);
  auto unexpected = [&log, builder](const char* what) {
    log.Printf("%s: %s\n", builder, what);
    return std::nullopt;
  };
  TrapDescription trap;
  // Severity and row always lead; each kind appends its own varbinds after them.
  trap.varbinds.push_back({TrapVarbindOid(kVbSeverity), MibValue::Int(severity)});
  trap.varbinds.push_back({TrapVarbindOid(kVbRow), MibValue::Object(row)});
  std::string states;
  const char* word = "";
  // Switches on the kind FindTrapRow may have changed, not on req.kind.
  switch (kind) {
    case TrapKind::kController:
    case TrapKind::kDevice: {
      const char* name = ControllerStateName(req.state1);
      if (name == nullptr) return unexpected("unexpected state");
      // Controllers and devices share the state table and state varbind; only the specific code
      // and text prefix differ.
      trap.specific = kind == TrapKind::kController ? kTrapStorageController : kTrapStorageDevice;
      word = kind == TrapKind::kController ? "StgCtlrChg " : "StgDevChg ";
      trap.varbinds.push_back({TrapVarbindOid(kVbControllerState), MibValue::Int(req.state1)});
      states = name;
      break;
    }
    case TrapKind::kVolumeSetState: {
      const char* name = VolumeSetStateName(req.state1);
      if (name == nullptr) return unexpected("unexpected state");
      trap.specific = kTrapVolumeSetState;
      word = "VolSetChg ";
      trap.varbinds.push_back({TrapVarbindOid(kVbVolumeSetState), MibValue::Int(req.state1)});
      states = name;
      break;
    }
    case TrapKind::kVolumeSetActivity: {
      const char* utility = UtilityName(req.state1);
      if (utility == nullptr) return unexpected("unexpected utility");
      const char* status = ActivityStatusName(req.state2);
      if (status == nullptr) return unexpected("unexpected status");
      trap.specific = kTrapVolumeSetActivity;
      word = "VolSetAct ";
      trap.varbinds.push_back({TrapVarbindOid(kVbUtility), MibValue::Int(req.state1)});
      trap.varbinds.push_back({TrapVarbindOid(kVbActivityStatus), MibValue::Int(req.state2)});
      states = std::string(utility) + " " + status;
      break;
    }
    case TrapKind::kSpare: {
      const char* name = SpareStateName(req.state1);
      if (name == nullptr) return unexpected("unexpected state");
      trap.specific = kTrapSpare;
      word = "SpareChg ";
      trap.varbinds.push_back({TrapVarbindOid(kVbSpareState), MibValue::Int(req.state1)});
      states = name;
      break;
    }
    case TrapKind::kEnclosure: {
      const char* component = EnclosureComponentName(req.state1);
      if (component == nullptr) return unexpected("unexpected component");
      const char* state = EnclosureStateName(req.state3);
      if (state == nullptr) return unexpected("unexpected state");
      trap.specific = kTrapEnclosure;
      word = "EnclChg ";
      trap.varbinds.push_back({TrapVarbindOid(kVbEnclosureComponent), MibValue::Int(req.state1)});
      // state2 goes out as a signed 32-bit integer in both the varbind and the text, e.g. states
      // 7, 6, 5 give "<component> #6 <state>".
      trap.varbinds.push_back(
          {TrapVarbindOid(kVbEnclosureNumber), MibValue::Int(static_cast<int32_t>(req.state2))});
      trap.varbinds.push_back({TrapVarbindOid(kVbEnclosureState), MibValue::Int(req.state3)});
      states = std::string(component) + " #" + std::to_string(static_cast<int32_t>(req.state2)) +
               " " + state;
      break;
    }
    case TrapKind::kNone: return std::nullopt;
  }
  // The text is the prefix, "Sev: " with the name of the severity varbind value, " OID: " with the
  // row as OidToString renders it, then the state names.
  trap.text = std::string(word) + "Sev: " + SeverityName(severity) + " OID: " +
              OidToString(row) + " " + states;
  return trap;
}

}  // namespace vmr::snmp
