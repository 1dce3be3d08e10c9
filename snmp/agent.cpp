#include "snmp/agent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/bytes.h"
#include "snmp/live_refresh.h"
#include "snmp/message_file.h"
#include "snmp/mib_builder.h"
#include "snmp/varbind_util.h"

namespace vmr::snmp {

namespace {

constexpr uint16_t kCategoryConfigurationChanged = 5;

// Text values go out up to their first NUL, as the C strings they stand for.
std::string_view CText(const std::string& s) {
  return std::string_view(s.data(), std::strlen(s.c_str()));
}

bool SetValue(VmrAsnAny* out, const MibValue& v) {
  switch (v.type) {
    case kValueInteger:
    case kValueIntegerSynonym:
      AsnFree(out);
      out->type = VMR_ASN_INTEGER;
      out->value.number = v.integer;
      return true;
    case kValueText:
    case kValueTextSynonym:
      return AsnSetText(out, CText(v.text));
    case kValueOid: {
      VmrOid copy{};
      if (!OidFromVector(&copy, v.oid)) return false;
      AsnFree(out);
      out->type = VMR_ASN_OBJECT_IDENTIFIER;
      out->value.object = copy;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

Oid TrapVarbindOid(uint32_t id) {
  Oid oid = kViewOid;
  oid.push_back(kTrapVarbindBase);
  oid.push_back(id);
  return oid;
}

Agent::Agent(ServiceLink& service) : service_(service), store_(log_) {}

Agent::~Agent() {
  Shutdown();
  if (trap_event_ >= 0) ::close(trap_event_);
}

void Agent::Shutdown() {
  if (registered_) {
    service_.UnregisterEventCallback();
    registered_ = false;
  }
  if (connected_) {
    service_.Terminate();
    connected_ = false;
  }
}

// ---- Start-up ----

bool Agent::acyc_getglobalpath() {
  if (service_.Initialize() != api::kStatusOk) {
    log_.acyc_setverbose(true);
    log_.acyc_writelog("acyc_getglobalpath: unable to perform vxmApiInitialize call\n");
    log_.acyc_setverbose(false);
    return false;
  }
  connected_ = true;
  std::string path;
  if (service_.GetGlobalPath(&path) == api::kStatusOk) global_path_ = path;
  return true;
}

bool Agent::acyc_initialize() {
  start_ = platform::CurrentClock().Now();
  if (service_.Initialize() != api::kStatusOk) {
    log_.acyc_writelog("acyc_initialize: unable to perform vxmApiInitialize call\n");
    return false;
  }
  connected_ = true;
  std::string path;
  if (service_.GetGlobalPath(&path) == api::kStatusOk) global_path_ = path;
  {
    std::lock_guard<std::mutex> lock(mib_mutex_);
    if (!acyc_buildMIB()) return false;
  }
  if (!registered_) {
    uint32_t status = service_.RegisterEventCallbackAll(
        [this](const api::ApiEvent* event) { return acyc_eventcallback(event); });
    if (status != api::kStatusOk) {
      log_.acyc_writelog("acyc_initialize: unable to register for VX Manager events\n");
      service_.Terminate();
      connected_ = false;
      return false;
    }
    registered_ = true;
  }
  return true;
}

bool Agent::Init(uint32_t uptime_reference, int* trap_event, VmrOid* supported_view) {
  uptime_reference_ = uptime_reference;
  if (trap_event_ < 0) {
    trap_event_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (trap_event_ < 0) {
      log_.acyc_writelog("vmrmib: failed to create trap handle\n");
      return false;
    }
  }
  if (trap_event != nullptr) *trap_event = trap_event_;
  if (supported_view != nullptr && !OidFromVector(supported_view, kViewOid)) return false;

  if (!acyc_getglobalpath()) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!global_path_.empty() && fs::exists(fs::path(global_path_) / kVerboseMarkerFile, ec)) {
    log_.acyc_setverbose(true);
    std::string log_path = (fs::path(global_path_) / kLogFileName).string();
    if (std::FILE* f = std::fopen(log_path.c_str(), "w")) {
      std::fputs("vmrmib.log\n", f);
      std::fclose(f);
    }
    log_.acyc_setlogpath(log_path);
  }
  if (!acyc_initialize()) return false;
  log_.acyc_writelog("vmrmib: SnmpExtensionInit completed successfully\n");
  return true;
}

// ---- MIB ----

bool Agent::acyc_buildMIB() {
  built_.store(false);
  store_.acyc_destroyMIB();
  if (!acyc_loadvxmgrtables(service_, log_, &tables_)) return false;
  if (!RunBuildSteps(store_, tables_, log_)) {
    store_.acyc_destroyMIB();
    return false;
  }
  built_.store(true);
  log_.acyc_writelog("MIB successfully rebuilt\n");
  return true;
}

void Agent::acyc_checkrebuild() {
  if (rebuild_needed_.exchange(false)) acyc_buildMIB();
}

int Agent::acyc_get(VariableRequest& req) {
  std::lock_guard<std::mutex> lock(mib_mutex_);
  acyc_checkrebuild();
  if (!built_.load()) return kAccessInternalFailure;
  LiveRefresh live(service_, store_, tables_, log_, start_);
  return MibResolver(store_, &live, log_).Get(req);
}

int Agent::acyc_getnext(VariableRequest& req) {
  std::lock_guard<std::mutex> lock(mib_mutex_);
  acyc_checkrebuild();
  if (!built_.load()) return kAccessInternalFailure;
  LiveRefresh live(service_, store_, tables_, log_, start_);
  return MibResolver(store_, &live, log_).GetNext(req);
}

int Agent::acyc_set(VariableRequest& req) {
  std::lock_guard<std::mutex> lock(mib_mutex_);
  acyc_checkrebuild();
  if (!built_.load()) return kSetInternalFailure;
  LiveRefresh live(service_, store_, tables_, log_, start_);
  return MibResolver(store_, &live, log_).Set(req);
}

// ---- Requests ----

int Agent::resolve_varbind(VmrVarBind* vb, uint8_t request_type) {
  VariableRequest req;
  req.oid = OidToVector(vb->name);
  int result;
  switch (request_type) {
    case VMR_PDU_GET: result = acyc_get(req); break;
    case VMR_PDU_GETNEXT: result = acyc_getnext(req); break;
    case VMR_PDU_SET: result = acyc_set(req); break;
    default:
      log_.acyc_writelog("resolve_varbind: unexpected request type\n");
      return VMR_SNMP_GEN_ERR;
  }
  switch (result) {
    case kAccessFound: {
      switch (req.value.type) {
        case kValueInteger:
        case kValueIntegerSynonym:
        case kValueText:
        case kValueTextSynonym:
        case kValueOid:
          break;
        default:
          log_.acyc_writelog("resolve_varbind: unexpected ASN type\n");
          return VMR_SNMP_GEN_ERR;
      }
      VmrOid name{};
      if (!OidFromVector(&name, req.oid)) return VMR_SNMP_GEN_ERR;
      if (!SetValue(&vb->value, req.value)) {
        OidFree(&name);
        return VMR_SNMP_GEN_ERR;
      }
      OidFree(&vb->name);
      vb->name = name;
      return VMR_SNMP_NO_ERROR;
    }
    case kAccessBeforeMib:
    case kAccessAfterMib:
    case kAccessNoSuchVariable:
    case kSetBeforeMib:
    case kSetAfterMib:
    case kSetNoSuchVariable:
      return VMR_SNMP_NO_SUCH_NAME;
    case kSetReadOnly:
      return VMR_SNMP_READ_ONLY;
    case kSetWritable:
      log_.acyc_writelog("resolve_varbind: internal error - writable SET accepted\n");
      return VMR_SNMP_GEN_ERR;
    case kAccessInternalFailure:
    case kSetInternalFailure:
      return VMR_SNMP_GEN_ERR;
    default:
      log_.acyc_writelog("resolve_varbind: unexpected response type\n");
      return VMR_SNMP_GEN_ERR;
  }
}

void Agent::Query(uint8_t request_type, VmrVarBindList* varbinds, int32_t* error_status,
                  int32_t* error_index) {
  *error_status = VMR_SNMP_NO_ERROR;
  *error_index = 0;
  if (varbinds == nullptr || varbinds->list == nullptr) return;
  for (uint32_t i = 0; i < varbinds->length; ++i) {
    *error_index = 0;
    VmrVarBind* vb = &varbinds->list[i];
    int32_t status = resolve_varbind(vb, request_type);
    if (request_type == VMR_PDU_GETNEXT && status == VMR_SNMP_NO_SUCH_NAME) {
      status = VMR_SNMP_NO_ERROR;
      VmrOid next{};
      if (OidFromVector(&next, kNextViewOid)) {
        OidFree(&vb->name);
        vb->name = next;
      } else {
        status = VMR_SNMP_GEN_ERR;
      }
    }
    *error_status = status;
    if (status != VMR_SNMP_NO_ERROR) {
      *error_index = static_cast<int32_t>(i + 1);
      return;
    }
  }
}

// ---- Events and traps ----

int Agent::acyc_eventcallback(const api::ApiEvent* event) {
  if (event == nullptr) return 0;
  if (platform::LoadU16(event->data() + api::kEvCategory) == kCategoryConfigurationChanged)
    acyc_requestrebuild();
  acyc_queueevent(*event);
  return 0;
}

void Agent::acyc_queueevent(const api::ApiEvent& event) {
  try {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    QueuedEvent node;
    node.event = event;
    queue_.push_back(std::move(node));
  } catch (const std::bad_alloc&) {
    return;  // dropped silently
  }
  SignalTrapEvent();
}

void Agent::SignalTrapEvent() {
  if (trap_event_ < 0) return;
  uint64_t one = 1;
  ssize_t n = ::write(trap_event_, &one, sizeof(one));
  (void)n;
}

size_t Agent::QueuedEvents() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return queue_.size();
}

void Agent::acyc_logevent(const api::ApiEvent& event) {
  if (!log_.Verbose()) return;
  auto text = acyc_formattrapmessage(global_path_, event, log_);
  if (!text) return;
  log_.Printf("Event sequence: %ld %s\n",
              static_cast<long>(platform::LoadU32(event.data() + api::kEvNumber)), text->c_str());
}

std::optional<TrapDescription> Agent::acyc_filltrapdata(const api::ApiEvent& event) {
  acyc_logevent(event);
  auto req = TranslateEvent(event, log_);
  if (!req) return std::nullopt;
  return BuildTrap(*req);
}

namespace {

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

}  // namespace

// The row OID of the component the trap concerns; nullopt (logged) when missing.
// A device index that is a bridge controller turns the trap into a controller trap.
std::optional<Oid> Agent::RowOid(const TrapRequest& req, TrapKind* kind) {
  uint32_t index = req.component;
  auto by_component = [index](const MibRow& r) { return r.component == index; };
  switch (*kind) {
    case TrapKind::kController: {
      MibRow* row = store_.FindIf(kGroupStorageController, by_component);
      if (row == nullptr) {
        log_.Printf("acyc_obtain_storagecontroller_oid: storage controller not found: %d\n",
                    static_cast<int>(index));
        return std::nullopt;
      }
      return RowIndexOid(kGroupStorageController, row->index);
    }
    case TrapKind::kDevice:
    case TrapKind::kSpare: {
      if (*kind == TrapKind::kDevice) {
        MibRow* bridge = store_.FindIf(kGroupStorageController, [index](const MibRow& r) {
          return r.component == index && r.bridge;
        });
        if (bridge != nullptr) {
          *kind = TrapKind::kController;
          return RowIndexOid(kGroupStorageController, bridge->index);
        }
      }
      MibRow* row = store_.FindIf(kGroupStorageDevice, by_component);
      if (row == nullptr) {
        log_.Printf("acyc_obtain_storagedevice_oid: storage device not found: %d\n",
                    static_cast<int>(index));
        return std::nullopt;
      }
      return RowIndexOid(kGroupStorageDevice, row->index);
    }
    case TrapKind::kEnclosure: {
      MibRow* row = store_.FindIf(kGroupEnclosure, by_component);
      if (row == nullptr) {
        log_.Printf("acyc_obtain_enclosure_oid: enclosure not found: %d\n",
                    static_cast<int>(index));
        return std::nullopt;
      }
      return RowIndexOid(kGroupEnclosure, row->index);
    }
    case TrapKind::kVolumeSetState:
    case TrapKind::kVolumeSetActivity: {
      if (req.enterprise_row) return kViewOid;
      if (!req.name) {
        log_.acyc_writelog("acyc_obtain_volumeset_oid: NULL name pointer\n");
        return std::nullopt;
      }
      const std::string& name = *req.name;
      MibRow* row = store_.FindIf(kGroupVolumeSet, [&name](const MibRow& r) {
        return r.columns[2].text == name;
      });
      if (row == nullptr) {
        log_.Printf("acyc_obtain_volumeset_oid: volume set not found: %s\n", name.c_str());
        return std::nullopt;
      }
      return RowIndexOid(kGroupVolumeSet, row->index);
    }
    case TrapKind::kNone: break;
  }
  return std::nullopt;
}

std::optional<TrapDescription> Agent::BuildTrap(const TrapRequest& req) {
  std::unique_lock<std::mutex> lock(mib_mutex_);
  TrapKind kind = req.kind;
  const char* builder = BuilderName(kind);

  // Changes that alter the configuration rebuild the MIB before the look-up.
  switch (kind) {
    case TrapKind::kVolumeSetState:
      if (req.state1 == 25 || req.state1 == 28) acyc_buildMIB();
      break;
    case TrapKind::kController:
    case TrapKind::kDevice:
      if (req.state1 == 1) acyc_buildMIB();
      else if (req.state1 == 4) acyc_requestrebuild();
      break;
    case TrapKind::kEnclosure:
      if (req.state1 == 1 && req.state3 == 1) acyc_buildMIB();
      break;
    default: break;
  }

  const int32_t severity = SeverityVarbind(req.severity);
  auto row_oid = RowOid(req, &kind);
  if (!row_oid) return std::nullopt;

  auto unexpected = [this, builder](const char* what) {
    log_.Printf("%s: %s\n", builder, what);
    return std::nullopt;
  };
  TrapDescription trap;
  trap.varbinds.push_back({TrapVarbindOid(kVbSeverity), MibValue::Int(severity)});
  trap.varbinds.push_back({TrapVarbindOid(kVbRow), MibValue::Object(*row_oid)});
  std::string states;
  const char* word = "";
  switch (kind) {
    case TrapKind::kController:
    case TrapKind::kDevice: {
      const char* name = ControllerStateName(req.state1);
      if (name == nullptr) return unexpected("unexpected state");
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
      trap.varbinds.push_back(
          {TrapVarbindOid(kVbEnclosureNumber), MibValue::Int(static_cast<int32_t>(req.state2))});
      trap.varbinds.push_back({TrapVarbindOid(kVbEnclosureState), MibValue::Int(req.state3)});
      states = std::string(component) + " #" + std::to_string(static_cast<int32_t>(req.state2)) +
               " " + state;
      break;
    }
    case TrapKind::kNone: return std::nullopt;
  }
  trap.text = std::string(word) + "Sev: " + SeverityName(severity) + " OID: " +
              OidToString(*row_oid) + " " + states;
  if (acyc_addtraplog(trap.text) == 0)
    log_.Printf("%s: could not place trap into trap log\n", BuilderName(kind));
  lock.unlock();
  log_.acyc_writelog(trap.text + "\n");
  return trap;
}

int Agent::acyc_addtraplog(const std::string& text) {
  MibRow* count = store_.Scalar(kGroupTrapLogCount);
  if (count == nullptr) return 0;
  MibRow* row = store_.acycmiba_newrow(kGroupTrapLog);
  if (row == nullptr) return 0;
  row->columns[2] = MibValue::Text(text.substr(0, kTrapTextMax));
  row->columns[3] = MibValue::Int(
      LiveRefresh(service_, store_, tables_, log_, start_).SecondsSinceStart());
  count->columns[1].integer += 1;
  if (static_cast<uint32_t>(count->columns[1].integer) > kTrapLogLimit) {
    store_.DropFirstRow(kGroupTrapLog);
    count->columns[1].integer -= 1;
  }
  return 1;
}

bool Agent::HandOver(const TrapDescription& trap, VmrOid* enterprise, int32_t* generic,
                     int32_t* specific, uint32_t* time_stamp, VmrVarBindList* varbinds) {
  VmrOid ent{};
  VmrVarBindList list{};
  if (!OidFromVector(&ent, kViewOid)) return false;
  if (!VarBindListAlloc(&list, static_cast<uint32_t>(trap.varbinds.size()))) {
    OidFree(&ent);
    return false;
  }
  for (size_t i = 0; i < trap.varbinds.size(); ++i) {
    VmrVarBind& vb = list.list[i];
    const TrapVarbind& src = trap.varbinds[i];
    bool ok = OidFromVector(&vb.name, src.name);
    if (ok) {
      switch (src.value.type) {
        case kValueInteger:
        case kValueIntegerSynonym:
        case kValueText:
        case kValueTextSynonym:
        case kValueOid:
          ok = SetValue(&vb.value, src.value);
          break;
        default:
          log_.acyc_writelog("SnmpExtensionTrap: invalid varbind type\n");
          ok = SetValue(&vb.value, MibValue::Int(-1));
          break;
      }
    }
    if (!ok) {
      VarBindListFree(&list);
      OidFree(&ent);
      return false;
    }
  }
  *enterprise = ent;
  *generic = kGenericEnterpriseSpecific;
  *specific = trap.specific;
  *time_stamp = TickCount() - uptime_reference_;
  *varbinds = list;
  return true;
}

bool Agent::Trap(VmrOid* enterprise, int32_t* generic_trap, int32_t* specific_trap,
                 uint32_t* time_stamp, VmrVarBindList* varbinds) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  for (;;) {
    if (queue_.empty()) return false;
    QueuedEvent& head = queue_.front();
    if (!head.trap) {
      head.trap = acyc_filltrapdata(head.event);
      if (!head.trap) {
        queue_.pop_front();
        continue;
      }
    }
    if (!HandOver(*head.trap, enterprise, generic_trap, specific_trap, time_stamp, varbinds))
      return false;  // the event stays at the head; the next call hands the same trap over
    queue_.pop_front();
    return true;
  }
}

}  // namespace vmr::snmp
