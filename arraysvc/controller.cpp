#include "arraysvc/controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "api/component_record.h"
#include "api/service_records.h"
#include "arraysvc/catalogue.h"
#include "platform/bytes.h"

namespace vmr::arraysvc {

using platform::LoadU16;
using platform::LoadU32;
using platform::StoreU16;
using platform::StoreU32;
using platform::StoreU8;
namespace c = api::comp;

namespace {

constexpr size_t kFinishedKept = 32;
constexpr size_t kServerLogMax = 1000;
constexpr double kAdvanceStep = 5.0;  // seconds per step of Advance

uint32_t SystemWall() { return static_cast<uint32_t>(::time(nullptr)); }

EventArg Str(std::string text) {
  EventArg a;
  a.type = api::kArgString;
  a.text = std::move(text);
  return a;
}
EventArg Dec(uint32_t v) {
  EventArg a;
  a.type = api::kArgDecimal;
  a.value = v;
  return a;
}
EventArg Chr(char ch) {
  EventArg a;
  a.type = api::kArgChar;
  a.value = static_cast<uint8_t>(ch);
  return a;
}

EventSpec Spec(uint16_t category, uint16_t status, uint8_t severity, MessageRef m,
               std::vector<EventArg> args = {}) {
  EventSpec s;
  s.category = category;
  s.status = status;
  s.severity = severity;
  s.file = std::string(m.file);
  s.message = m.number;
  s.args = std::move(args);
  return s;
}

bool Healthy(uint32_t state) { return state == c::kDeviceOk || state == c::kDeviceGood; }

char ChannelLetter(uint8_t number) { return static_cast<char>('A' + (number <= 25 ? number : 0)); }

const char* KindName(uint8_t kind) {
  switch (kind) {
    case api::kJobReconstruct: return "reconstruction";
    case api::kJobInitialize: return "initialization";
    case api::kJobVerify: return "verification";
    case api::kJobTestSpares: return "test of all spares";
    case api::kJobExpand: return "expansion";
    case api::kJobBatteryRecondition: return "battery reconditioning";
    default: return "job";
  }
}

double DefaultSeconds(uint8_t kind) {
  switch (kind) {
    case api::kJobReconstruct: return 300;
    case api::kJobInitialize: return 240;
    case api::kJobVerify: return 600;
    case api::kJobTestSpares: return 30;
    case api::kJobExpand: return 900;
    case api::kJobBatteryRecondition: return 1200;
    default: return 60;
  }
}

// Schedule fields by offset within the 56-byte schedule part.
constexpr size_t Rel(size_t record_offset) { return record_offset - api::job::kSchedule; }

bool KnownSchedule(uint32_t flags) {
  const uint32_t codes[] = {api::kSchedOnce,  api::kSchedPeriodic, api::kSchedPeriodicAlt,
                            api::kSchedDaily, api::kSchedWeekly,   api::kSchedRunNow};
  for (uint32_t code : codes)
    if ((flags & code) == code) return true;
  return false;
}

bool Matches(uint32_t flags, uint32_t code) { return (flags & code) == code; }

bool Repeats(uint32_t flags) {
  return Matches(flags, api::kSchedPeriodic) || Matches(flags, api::kSchedPeriodicAlt) ||
         Matches(flags, api::kSchedDaily) || Matches(flags, api::kSchedWeekly);
}

bool IsPowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

// A member of an array, a spare, or a drive that an expansion is adding.
bool DeviceInUse(const Model& m, uint32_t device) {
  for (const auto& a : m.arrays)
    for (const auto& mem : a.members)
      if (mem.device == device) return true;
  for (const auto& s : m.spares)
    if (s.device == device) return true;
  for (const auto& j : m.jobs)
    for (uint32_t n : j.new_members)
      if (n == device) return true;
  return false;
}

// A rebuild of the array's member `drive`, at once and first.
Job RebuildJob(uint32_t array, uint32_t drive) {
  Job j;
  j.kind = api::kJobReconstruct;
  j.priority = api::kPriorityHigh;
  j.flags = api::kSchedImmediate;
  j.target = array;
  j.drive = drive;
  return j;
}

// The start and end events of a job name the job and what it works on: an adapter's
// battery, or an array (testing spares works on none).
void AimAtJob(EventSpec& e, const Job& j) {
  e.job = j.number;
  if (j.kind == api::kJobBatteryRecondition)
    e.physical = j.target;
  else if (j.kind != api::kJobTestSpares)
    e.logical = j.target;
}

}  // namespace

uint32_t Job::percent() const {
  if (duration <= 0) return 0;
  double p = done * 100.0 / duration;
  if (p >= 100) return 100;
  if (p <= 0) return 0;
  return static_cast<uint32_t>(p);
}

Controller::Controller(Model model, WallClock wall)
    : model_(std::move(model)),
      wall_(wall ? std::move(wall) : WallClock(SystemWall)),
      events_(model_.log_identity + 1, model_.next_event) {
  model_.log_identity = events_.identity();
  model_.config_stamp = std::max(model_.config_stamp + 1, Now());
  for (auto& j : model_.jobs) {
    if (j.duration <= 0) j.duration = DurationOf(j.kind);
    if (j.state == api::kJobRunning && j.run_start == 0) j.run_start = Now();
    if (j.state == api::kJobWaiting && j.next_run == 0) j.next_run = NextRunOf(j, Now());
  }
}

uint32_t Controller::Now() const {
  return wall_() + static_cast<uint32_t>(offset_);
}

bool Controller::TakeEventsRaised() {
  bool r = events_raised_;
  events_raised_ = false;
  return r;
}

const ComponentTables& Controller::Tables() {
  if (!tables_valid_) {
    tables_ = BuildTables(model_, model_.config_stamp);
    tables_valid_ = true;
  }
  return tables_;
}

// ---- Lookups. ----

Adapter* Controller::FindAdapter(uint32_t index) {
  return FindBy(model_.adapters, &Adapter::index, index);
}
Channel* Controller::FindChannel(uint32_t index) {
  return FindBy(model_.channels, &Channel::index, index);
}
Device* Controller::FindDevice(uint32_t index) {
  return FindBy(model_.devices, &Device::index, index);
}
Enclosure* Controller::FindEnclosure(uint32_t index) {
  return FindBy(model_.enclosures, &Enclosure::index, index);
}
Array* Controller::FindArray(uint32_t index) {
  return index == 0 ? nullptr : FindBy(model_.arrays, &Array::index, index);
}
Spare* Controller::FindSpareByDevice(uint32_t device) {
  return FindBy(model_.spares, &Spare::device, device);
}
Job* Controller::FindJob(uint32_t number) { return FindBy(model_.jobs, &Job::number, number); }
Adapter* Controller::AdapterOfDevice(const Device& d) { return AdapterOf(model_, d); }
Array* Controller::ArrayOfDevice(uint32_t device, size_t* position) {
  for (auto& a : model_.arrays)
    for (size_t i = 0; i < a.members.size(); ++i)
      if (a.members[i].device == device) {
        if (position) *position = i;
        return &a;
      }
  return nullptr;
}
bool Controller::DeviceFree(const Device& d) const { return !DeviceInUse(model_, d.index); }

// ---- Events and the configuration stamp. ----

void Controller::Raise(EventSpec spec) {
  uint32_t time = Now();
  uint32_t number = events_.Append(spec, time, model_.config_stamp);
  LogRecord rec;
  rec.seq = model_.next_log_seq++;
  rec.number = number + 1;
  rec.time = time;
  rec.spec = std::move(spec);
  model_.server_log.push_back(std::move(rec));
  if (model_.server_log.size() > kServerLogMax)
    model_.server_log.erase(model_.server_log.begin(),
                            model_.server_log.begin() +
                                static_cast<long>(model_.server_log.size() - kServerLogMax));
  events_raised_ = true;
}

void Controller::BumpStamp() {
  model_.config_stamp = std::max(model_.config_stamp + 1, Now());
  Touch();
}

void Controller::ConfigChanged() {
  Raise(Spec(api::kCatConfiguration, api::kEvsConfigChanged, api::kSevInformational,
             msg::kConfigChanged, {Str(model_.system.name)}));
  Touch();
}

// ---- Array state and drive faults. ----

void Controller::ReportArrayState(Array& a, uint32_t old_state) {
  ArrayStatus now = StatusOf(model_, a);
  Touch();
  if (now.state == old_state) return;
  EventSpec s;
  switch (now.state) {
    case c::kArrayCritical:
      s = Spec(api::kCatArray, api::kEvsArrayCritical, api::kSevCritical, msg::kArrayCritical,
               {Str(a.name)});
      break;
    case c::kArrayOffline:
      if (a.initializing) return;
      s = Spec(api::kCatArray, api::kEvsArrayOffline, api::kSevCritical, msg::kArrayOffline,
               {Str(a.name)});
      break;
    default:
      s = Spec(api::kCatArray, api::kEvsArrayOnline, api::kSevInformational, msg::kArrayOnline,
               {Str(a.name)});
      break;
  }
  s.logical = a.index;
  Raise(std::move(s));
}

bool Controller::TakeOverWithSpare(Array& a, size_t position) {
  // A dedicated spare of the array first, then a pool spare of its adapter.
  Spare* chosen = nullptr;
  for (int pass = 0; pass < 2 && !chosen; ++pass) {
    for (auto& s : model_.spares) {
      if (pass == 0 ? s.array != a.index : s.array != 0) continue;
      Device* d = FindDevice(s.device);
      if (!d || !Healthy(d->state) || d->capacity_blocks < a.member_blocks) continue;
      Adapter* ad = AdapterOfDevice(*d);
      if (!ad || ad->index != a.adapter) continue;
      chosen = &s;
      break;
    }
  }
  if (!chosen) return false;
  Spare spare = *chosen;
  model_.spares.erase(model_.spares.begin() + (chosen - model_.spares.data()));
  Device* d = FindDevice(spare.device);
  d->state = c::kDeviceInRecovery;
  d->reconstruct_target = true;
  Member& m = a.members[position];
  m.device = spare.device;
  m.drive = NewIndex();
  EventSpec used = Spec(api::kCatSpare, api::kEvsSpareUsed, api::kSevWarning,
                        spare.array ? msg::kDedicatedSpareUsed : msg::kPoolSpareUsed,
                        {Str(a.name)});
  used.logical = spare.index;
  used.physical = spare.device;
  Raise(std::move(used));
  AddJob(RebuildJob(a.index, m.drive), nullptr);
  return true;
}

uint32_t Controller::LoseDrive(uint32_t index, uint32_t new_state) {
  Device* d = FindDevice(index);
  if (!d) return api::kStatusNoSuchComponent;
  if (d->state == new_state || (new_state == c::kDeviceDown && d->state == c::kDeviceMissing))
    return api::kStatusBadState;
  BumpStamp();
  size_t position = 0;
  Array* a = ArrayOfDevice(index, &position);
  uint32_t old_state = a ? StatusOf(model_, *a).state : 0;
  d->state = new_state;
  d->reconstruct_target = false;
  d->paused = false;
  Channel* ch = FindChannel(d->channel);
  std::vector<EventArg> where = {Chr(ChannelLetter(ch ? ch->number : 0)), Dec(d->scsi_id)};
  EventSpec down = new_state == c::kDeviceMissing
                       ? Spec(api::kCatDevice, api::kEvsDeleted, api::kSevWarning,
                              msg::kDriveRemoved, where)
                       : Spec(api::kCatDevice, api::kEvsDeviceDown, api::kSevCritical,
                              msg::kDriveFailed, where);
  down.physical = index;
  Raise(std::move(down));
  if (Spare* s = FindSpareByDevice(index)) {
    EventSpec gone = Spec(api::kCatSpare, api::kEvsDeleted, api::kSevWarning,
                          msg::kSpareNotFunctional, where);
    gone.logical = s->index;
    gone.physical = index;
    model_.spares.erase(model_.spares.begin() + (s - model_.spares.data()));
    Raise(std::move(gone));
  }
  if (a) {
    // A utility that runs on the array cannot go on without the drive.
    for (size_t i = 0; i < model_.jobs.size();) {
      if (model_.jobs[i].state == api::kJobRunning && model_.jobs[i].target == a->index) {
        FinishJob(i, api::kJobFailed);
        i = 0;
        continue;
      }
      ++i;
    }
    a = ArrayOfDevice(index, &position);
    ReportArrayState(*a, old_state);
    if (StatusOf(model_, *a).state == c::kArrayCritical) TakeOverWithSpare(*a, position);
  }
  ConfigChanged();
  return api::kStatusOk;
}

uint32_t Controller::FailDrive(uint32_t device) { return LoseDrive(device, c::kDeviceDown); }
uint32_t Controller::RemoveDrive(uint32_t device) { return LoseDrive(device, c::kDeviceMissing); }

uint32_t Controller::InsertDrive(uint32_t index) {
  Device* d = FindDevice(index);
  if (!d) return api::kStatusNoSuchComponent;
  if (d->state != c::kDeviceDown && d->state != c::kDeviceMissing) return api::kStatusBadState;
  BumpStamp();
  Channel* ch = FindChannel(d->channel);
  EventSpec found = Spec(api::kCatDevice, api::kEvsDeviceUp, api::kSevInformational,
                         msg::kDriveFound,
                         {Chr(ChannelLetter(ch ? ch->number : 0)), Dec(d->scsi_id)});
  found.physical = index;
  Raise(std::move(found));
  size_t position = 0;
  Array* a = ArrayOfDevice(index, &position);
  if (a && IsRedundant(a->raid_type)) {
    // The drive comes back into its slot and is rebuilt.
    uint32_t old_state = StatusOf(model_, *a).state;
    d->state = c::kDeviceInRecovery;
    d->reconstruct_target = true;
    ReportArrayState(*a, old_state);
    AddJob(RebuildJob(a->index, a->members[position].drive), nullptr);
  } else if (a) {
    uint32_t old_state = StatusOf(model_, *a).state;
    d->state = c::kDeviceOk;
    ReportArrayState(*a, old_state);
  } else {
    d->state = c::kDeviceOk;
  }
  ConfigChanged();
  return api::kStatusOk;
}

// ---- Arrays and spares. ----

namespace {

struct CreatePlan {
  Adapter* adapter = nullptr;
  uint32_t raid_type = 0;
  std::string name;
  std::vector<uint32_t> members;
  std::vector<uint32_t> spares;
  uint32_t member_blocks = 0;
  uint32_t stripe_kb = 0;
  uint8_t lun = 0;
  bool init = false;
  Job init_job;
  CacheSettings cache;
  uint32_t slot_status[api::create_request::kMaxElements] = {};
};

}  // namespace

// Checks a create request; on success fills the plan. Shared by commands 28 and 47.
static uint32_t CheckCreate(const Model& m, const uint8_t* req,
                            CreatePlan* plan,
                            const std::function<void(const uint8_t*, Job*)>& decode) {
  namespace q = api::create_request;
  const size_t members = req[q::kMemberCount];
  const size_t spares = req[q::kSpareCount];
  if (members == 0 || members + spares > q::kMaxElements) return api::kStatusBadParameter;
  plan->raid_type = req[q::kRaidType];
  if (c::RaidLevelBitOf(plan->raid_type) == 0) return api::kStatusBadParameter;
  plan->name = platform::LoadText(req + q::kName, q::kNameSize);
  if (plan->name.size() > c::array::kNameSize - 1) return api::kStatusBadParameter;
  for (const auto& a : m.arrays)
    if (!plan->name.empty() && a.name == plan->name) return api::kStatusNoResource;

  // Elements: the members, then the spares; each a free, healthy disk of one adapter.
  uint32_t status = api::kStatusOk;
  const Adapter* adapter = nullptr;
  std::vector<uint32_t> seen;
  for (size_t i = 0; i < members + spares; ++i) {
    uint32_t index = LoadU32(req + q::kElements + 4 * i);
    uint32_t slot = api::kStatusOk;
    const Device* d = FindBy(m.devices, &Device::index, index);
    if (!d || d->type != c::kPeriphDisk) {
      slot = api::kStatusNoSuchComponent;
    } else if (!Healthy(d->state) || std::find(seen.begin(), seen.end(), index) != seen.end()) {
      slot = api::kStatusBadState;
    } else {
      const Adapter* ad = AdapterOf(m, *d);
      if (DeviceInUse(m, index)) {
        slot = api::kStatusBadState;
      } else if (!ad || (adapter && ad != adapter)) {
        slot = api::kStatusBadParameter;
      } else {
        adapter = ad;
      }
    }
    seen.push_back(index);
    plan->slot_status[i] = slot;
    if (slot != api::kStatusOk && status == api::kStatusOk) status = slot;
    if (slot == api::kStatusOk) (i < members ? plan->members : plan->spares).push_back(index);
  }
  if (status != api::kStatusOk) return status;
  plan->adapter = const_cast<Adapter*>(adapter);
  const Adapter& ad = *adapter;
  if (ad.down || !(ad.raid_levels & c::RaidLevelBitOf(plan->raid_type)))
    return api::kStatusBadParameter;

  // Member counts for the RAID type and the adapter's limits.
  size_t min = 1;
  uint8_t max = 0;
  switch (plan->raid_type) {
    case c::kRaid0:
      min = (ad.flags2 & c::kAf2SingleDriveRaid0) ? 1 : 2;
      max = ad.max_raid0;
      break;
    case c::kRaid1: min = 2; break;
    case c::kRaid3: min = 3; max = ad.max_raid3; break;
    case c::kRaid4: min = 3; max = ad.max_raid4; break;
    case c::kRaid5: min = 3; max = ad.max_raid5; break;
    case c::kRaid01:
      min = 4;
      max = ad.max_raid01;
      if (members % 2) return api::kStatusBadParameter;
      break;
    case c::kVolumeSet: max = ad.max_volume_set; break;
  }
  if (members < min || (plan->raid_type == c::kRaid1 && members != 2)) return api::kStatusBadParameter;
  if ((max && members > max) || (ad.max_drives_per_array && members > ad.max_drives_per_array))
    return api::kStatusBadParameter;
  if (spares) {
    if (!(ad.flags & c::kAfDedicatedSpares) || !IsRedundant(plan->raid_type))
      return api::kStatusBadParameter;
    if (ad.max_dedicated_spares && spares > ad.max_dedicated_spares) return api::kStatusNoResource;
  }
  size_t arrays_here = 0;
  for (const auto& a : m.arrays)
    if (a.adapter == ad.index) ++arrays_here;
  if ((ad.max_arrays_per_board && arrays_here >= ad.max_arrays_per_board) ||
      (ad.max_arrays_per_model && arrays_here >= ad.max_arrays_per_model))
    return api::kStatusNoResource;

  // Member size: the smallest member; every spare must hold it.
  plan->member_blocks = UINT32_MAX;
  for (uint32_t index : plan->members)
    for (const auto& d : m.devices)
      if (d.index == index) plan->member_blocks = std::min(plan->member_blocks, d.capacity_blocks);
  for (size_t i = 0; i < plan->spares.size(); ++i)
    for (const auto& d : m.devices)
      if (d.index == plan->spares[i] && d.capacity_blocks < plan->member_blocks) {
        plan->slot_status[members + i] = api::kStatusNoResource;
        return api::kStatusNoResource;
      }

  // Stripe size: a power of two within the adapter's range (none for RAID 1 and
  // volume sets).
  if (plan->raid_type != c::kRaid1 && plan->raid_type != c::kVolumeSet) {
    uint32_t stripe = req[q::kStripeKb];
    if (stripe == 0) stripe = std::clamp<uint32_t>(64, ad.min_stripe_kb, ad.max_stripe_kb ? ad.max_stripe_kb : 64);
    if (!IsPowerOfTwo(stripe) || (ad.min_stripe_kb && stripe < ad.min_stripe_kb) ||
        (ad.max_stripe_kb && stripe > ad.max_stripe_kb))
      return api::kStatusBadParameter;
    plan->stripe_kb = stripe;
  }

  // LUN: the one asked for when it is free, else the lowest free one.
  std::vector<bool> taken(ad.lun_count, false);
  for (const auto& a : m.arrays)
    if (a.adapter == ad.index && a.lun < taken.size()) taken[a.lun] = true;
  for (const auto& e : m.enclosures)
    for (const auto& ch : m.channels)
      if (ch.index == e.channel && ch.adapter == ad.index && e.lun < taken.size() &&
          e.scsi_id == 0)
        taken[e.lun] = true;
  uint8_t lun = req[q::kLun];
  if (lun >= taken.size() || taken[lun]) {
    auto it = std::find(taken.begin(), taken.end(), false);
    if (it == taken.end()) return api::kStatusNoResource;
    lun = static_cast<uint8_t>(it - taken.begin());
  }
  plan->lun = lun;

  // Cache: the record's settings when the adapter caches and the array asks for it.
  namespace cr = api::cache_record;
  const uint8_t* cache = req + q::kCache;
  if ((ad.flags & c::kAfCaching) && cache[cr::kEnabled]) {
    CacheSettings cs;
    cs.present = true;
    cs.enabled = true;
    cs.assigned_blocks = LoadU32(cache + cr::kAssignedBlocks);
    cs.block_size = cache[cr::kBlockSize] ? cache[cr::kBlockSize] : 8;
    cs.look_ahead = cache[cr::kLookAhead];
    cs.demand = cache[cr::kDemand];
    cs.write_back = cache[cr::kWriteBack];
    cs.write_through = cache[cr::kWriteThrough];
    cs.write_back_mode = LoadU32(cache + cr::kMode) == cr::kModeWriteBack;
    uint64_t want_kb = static_cast<uint64_t>(cs.block_size) * cs.assigned_blocks / 2;
    if (want_kb > static_cast<uint64_t>(UnusedCacheUnits(m, ad)) * 4) return api::kStatusNoResource;
    plan->cache = cs;
  }

  // Initialisation: asked for, or mandatory on this adapter; never for volume sets.
  uint8_t init_kind = req[q::kInitKind];
  plan->init = plan->raid_type != c::kVolumeSet &&
               (init_kind == api::kJobInitialize || (ad.flags & c::kAfInitMandatory));
  if (plan->init) {
    Job j;
    j.kind = api::kJobInitialize;
    decode(req + q::kInitSchedule, &j);
    if (!KnownSchedule(j.flags)) j.flags = api::kSchedImmediate;
    plan->init_job = j;
  }
  return api::kStatusOk;
}

uint32_t Controller::ValidateCreate(const uint8_t* request, uint8_t* result) {
  CreatePlan plan;
  uint32_t status = CheckCreate(model_, request, &plan,
                                [this](const uint8_t* s, Job* j) { DecodeSchedule(s, j); });
  std::memset(result, 0, api::validation::kSize);
  StoreU32(result + api::validation::kResult, status);
  if (status == api::kStatusOk) {
    Array probe;
    probe.raid_type = plan.raid_type;
    probe.member_blocks = plan.member_blocks;
    probe.members.resize(plan.members.size());
    StoreU32(result + api::validation::kCapacityMb, CapacityMb(probe));
  }
  for (size_t i = 0; i < api::create_request::kMaxElements; ++i)
    StoreU32(result + api::validation::kSlots + 4 * i, plan.slot_status[i]);
  return status;
}

uint32_t Controller::CreateArray(const uint8_t* request, uint32_t* array_out, uint32_t* job_out) {
  CreatePlan plan;
  uint32_t status = CheckCreate(model_, request, &plan,
                                [this](const uint8_t* s, Job* j) { DecodeSchedule(s, j); });
  if (status != api::kStatusOk) return status;
  BumpStamp();
  Array a;
  a.index = NewIndex();
  a.adapter = plan.adapter->index;
  a.name = plan.name;
  a.raid_type = plan.raid_type;
  for (uint32_t d : plan.members) a.members.push_back(Member{d, NewIndex()});
  a.member_blocks = plan.member_blocks;
  a.stripe_kb = plan.stripe_kb;
  a.lun = plan.lun;
  a.created = Now();
  a.cache = plan.cache;
  model_.arrays.push_back(a);
  EventSpec created = Spec(api::kCatArray, api::kEvsCreated, api::kSevInformational,
                           msg::kArrayCreated, {Str(a.name)});
  created.logical = a.index;
  Raise(std::move(created));
  for (uint32_t d : plan.spares) {
    Spare s{NewIndex(), d, a.index};
    model_.spares.push_back(s);
    EventSpec added = Spec(api::kCatSpare, api::kEvsCreated, api::kSevInformational,
                           msg::kDedicatedSpareAdded, {Str(a.name)});
    added.logical = s.index;
    added.physical = d;
    Raise(std::move(added));
  }
  uint32_t job = 0;
  if (plan.init) {
    plan.init_job.target = a.index;
    AddJob(plan.init_job, &job);
  }
  ConfigChanged();
  *array_out = a.index;
  *job_out = job;
  return api::kStatusOk;
}

uint32_t Controller::DeleteArray(uint32_t index) {
  Array* a = FindArray(index);
  if (!a) return api::kStatusNoSuchComponent;
  for (const auto& j : model_.jobs)
    if (j.target == index && j.state == api::kJobRunning) return api::kStatusBusy;
  BumpStamp();
  for (size_t i = 0; i < model_.jobs.size();) {
    if (model_.jobs[i].target == index && model_.jobs[i].kind != api::kJobBatteryRecondition) {
      EventSpec gone = Spec(api::kCatJob, api::kEvsJobRemoved, api::kSevInformational,
                            msg::kJobDeleted, {Dec(model_.jobs[i].number)});
      gone.job = model_.jobs[i].number;
      model_.jobs.erase(model_.jobs.begin() + static_cast<long>(i));
      Raise(std::move(gone));
      continue;
    }
    ++i;
  }
  std::erase_if(model_.spares, [&](const Spare& s) { return s.array == index; });
  std::string name = a->name;
  std::erase_if(model_.arrays, [&](const Array& x) { return x.index == index; });
  EventSpec deleted = Spec(api::kCatArray, api::kEvsDeleted, api::kSevWarning,
                           msg::kArrayDeleted, {Str(name)});
  deleted.logical = index;
  Raise(std::move(deleted));
  ConfigChanged();
  return api::kStatusOk;
}

uint32_t Controller::ReactivateArray(uint32_t index) {
  Array* a = FindArray(index);
  if (!a) return api::kStatusNoSuchComponent;
  ArrayStatus st = StatusOf(model_, *a);
  if (st.state != c::kArrayOffline || a->initializing) return api::kStatusBadState;
  for (const auto& m : a->members) {
    Device* d = FindDevice(m.device);
    if (!d || d->state == c::kDeviceMissing) return api::kStatusBadState;
  }
  BumpStamp();
  for (const auto& m : a->members) {
    Device* d = FindDevice(m.device);
    if (d->state == c::kDeviceDown) d->state = c::kDeviceOk;
  }
  ReportArrayState(*a, st.state);
  ConfigChanged();
  return api::kStatusOk;
}

uint32_t Controller::RenameArray(uint32_t index, const std::string& name) {
  Array* a = FindArray(index);
  if (!a) return api::kStatusNoSuchComponent;
  if (name.empty() || name.size() > c::array::kNameSize - 1) return api::kStatusBadParameter;
  for (const auto& x : model_.arrays)
    if (x.index != index && x.name == name) return api::kStatusNoResource;
  BumpStamp();
  std::string old = a->name;
  a->name = name;
  EventSpec s = Spec(api::kCatArray, api::kEvsArrayChanged, api::kSevInformational,
                     msg::kArrayRenamed, {Str(old), Str(name)});
  s.logical = index;
  Raise(std::move(s));
  ConfigChanged();
  return api::kStatusOk;
}

uint32_t Controller::ChangeLun(uint32_t index, uint8_t lun) {
  Array* a = FindArray(index);
  if (!a) return api::kStatusNoSuchComponent;
  Adapter* ad = FindAdapter(a->adapter);
  if (!ad || !(ad->flags2 & (c::kAf2LunChangeable | c::kAf2LunAtCreation)))
    return api::kStatusBadState;
  if (lun == api::lun_request::kFirstVirtual) lun = 0;
  if (lun >= ad->lun_count) return api::kStatusBadParameter;
  for (const auto& j : model_.jobs)
    if (j.state == api::kJobRunning && j.target == index) return api::kStatusBusy;
  BumpStamp();
  // The array that held the LUN takes this array's old one.
  for (auto& x : model_.arrays)
    if (x.index != index && x.adapter == a->adapter && x.lun == lun) x.lun = a->lun;
  a->lun = lun;
  EventSpec s = Spec(api::kCatArray, api::kEvsArrayChanged, api::kSevInformational,
                     msg::kLunChanged, {Str(a->name), Dec(lun)});
  s.logical = index;
  Raise(std::move(s));
  ConfigChanged();
  return api::kStatusOk;
}

uint32_t Controller::CreateSpare(uint32_t device, uint32_t array) {
  Device* d = FindDevice(device);
  if (!d || d->type != c::kPeriphDisk) return api::kStatusNoSuchComponent;
  if (!Healthy(d->state) || !DeviceFree(*d)) return api::kStatusBadState;
  Adapter* ad = AdapterOfDevice(*d);
  if (!ad) return api::kStatusNoSuchComponent;
  Array* a = nullptr;
  if (array) {
    a = FindArray(array);
    if (!a) return api::kStatusNoSuchComponent;
    if (!(ad->flags & c::kAfDedicatedSpares) || a->adapter != ad->index ||
        !IsRedundant(a->raid_type))
      return api::kStatusBadParameter;
    if (d->capacity_blocks < a->member_blocks) return api::kStatusNoResource;
    size_t count = 0;
    for (const auto& s : model_.spares)
      if (s.array == array) ++count;
    if (ad->max_dedicated_spares && count >= ad->max_dedicated_spares)
      return api::kStatusNoResource;
  } else {
    if (!(ad->flags & c::kAfSparePool)) return api::kStatusBadParameter;
    size_t count = 0;
    for (const auto& s : model_.spares) {
      Device* sd = s.array ? nullptr : FindDevice(s.device);
      Adapter* sa = sd ? AdapterOfDevice(*sd) : nullptr;
      if (sa == ad) ++count;
    }
    if (ad->max_pool_spares && count >= ad->max_pool_spares) return api::kStatusNoResource;
  }
  BumpStamp();
  Spare s{NewIndex(), device, array};
  model_.spares.push_back(s);
  EventSpec e = a ? Spec(api::kCatSpare, api::kEvsCreated, api::kSevInformational,
                         msg::kDedicatedSpareAdded, {Str(a->name)})
                  : Spec(api::kCatSpare, api::kEvsCreated, api::kSevInformational,
                         msg::kPoolSpareAdded);
  e.logical = s.index;
  e.physical = device;
  Raise(std::move(e));
  ConfigChanged();
  return api::kStatusOk;
}

uint32_t Controller::DeleteSpare(uint32_t device, uint32_t array, bool pool) {
  Spare* s = FindSpareByDevice(device);
  if (!s) return api::kStatusNoSuchComponent;
  if (pool ? s->array != 0 : (s->array == 0 || (array && s->array != array)))
    return api::kStatusNoSuchComponent;
  BumpStamp();
  Spare gone = *s;
  model_.spares.erase(model_.spares.begin() + (s - model_.spares.data()));
  Array* a = FindArray(gone.array);
  EventSpec e = a ? Spec(api::kCatSpare, api::kEvsDeleted, api::kSevInformational,
                         msg::kDedicatedSpareDeleted, {Str(a->name)})
                  : Spec(api::kCatSpare, api::kEvsDeleted, api::kSevInformational,
                         msg::kPoolSpareDeleted);
  e.logical = gone.index;
  e.physical = device;
  Raise(std::move(e));
  ConfigChanged();
  return api::kStatusOk;
}

uint32_t Controller::Blink(uint32_t element, bool on) {
  if (Device* d = FindDevice(element)) {
    d->blinking = on;
    return api::kStatusOk;
  }
  if (Array* a = FindArray(element)) {
    a->blinking = on;
    for (const auto& m : a->members)
      if (Device* d = FindDevice(m.device)) d->blinking = on;
    return api::kStatusOk;
  }
  for (const auto& s : model_.spares)
    if (s.index == element) {
      if (Device* d = FindDevice(s.device)) d->blinking = on;
      return api::kStatusOk;
    }
  if (Adapter* ad = FindAdapter(element)) {
    for (auto& d : model_.devices)
      if (AdapterOfDevice(d) == ad) d.blinking = on;
    return api::kStatusOk;
  }
  return api::kStatusNoSuchComponent;
}

uint32_t Controller::PauseIo(uint32_t element, uint8_t scope, uint8_t action, uint8_t period) {
  (void)scope;
  double seconds = period * static_cast<double>(c::adapter::kPauseUnitSeconds);
  auto check = [&](Adapter* ad) -> uint32_t {
    if (!ad || ad->max_pause_units == 0) return api::kStatusBadState;
    if (period > ad->max_pause_units) return api::kStatusBadParameter;
    return api::kStatusOk;
  };
  if (Channel* ch = FindChannel(element)) {
    Adapter* ad = FindAdapter(ch->adapter);
    if (uint32_t st = check(ad)) return st;
    bool pause = action != 0;
    if (pause == ch->paused) return api::kStatusBadState;
    ch->paused = pause;
    ch->pause_left = pause ? seconds : 0;
    Touch();
    EventSpec e = Spec(api::kCatChannel, pause ? api::kEvsChannelPaused : api::kEvsChannelResumed,
                       api::kSevInformational, pause ? msg::kChannelPaused : msg::kChannelResumed,
                       {Chr(ChannelLetter(ch->number)), Str(ad->model)});
    e.physical = element;
    Raise(std::move(e));
    return api::kStatusOk;
  }
  if (period == 0) return api::kStatusBadParameter;
  if (Device* d = FindDevice(element)) {
    if (uint32_t st = check(AdapterOfDevice(*d))) return st;
    if (d->paused) return api::kStatusBadState;
    d->paused = true;
    d->pause_left = seconds;
    Touch();
    Channel* ch = FindChannel(d->channel);
    EventSpec e = Spec(api::kCatDevice, api::kEvsDeviceChanged, api::kSevInformational,
                       msg::kDrivePaused, {Chr(ChannelLetter(ch ? ch->number : 0)), Dec(d->scsi_id)});
    e.physical = element;
    Raise(std::move(e));
    return api::kStatusOk;
  }
  if (Array* a = FindArray(element)) {
    if (uint32_t st = check(FindAdapter(a->adapter))) return st;
    if (a->paused) return api::kStatusBadState;
    for (const auto& j : model_.jobs)
      if (j.state == api::kJobRunning && j.target == element) return api::kStatusBusy;
    a->paused = true;
    a->pause_left = seconds;
    Touch();
    EventSpec e = Spec(api::kCatArray, api::kEvsArrayChanged, api::kSevInformational,
                       msg::kArrayPaused, {Str(a->name)});
    e.logical = element;
    Raise(std::move(e));
    return api::kStatusOk;
  }
  return api::kStatusNoSuchComponent;
}

void Controller::ExpirePauses(double seconds) {
  for (auto& ch : model_.channels) {
    if (!ch.paused || ch.pause_left <= 0) continue;
    ch.pause_left -= seconds;
    if (ch.pause_left > 0) continue;
    ch.paused = false;
    ch.pause_left = 0;
    Touch();
    Adapter* ad = FindAdapter(ch.adapter);
    EventSpec e = Spec(api::kCatChannel, api::kEvsChannelResumed, api::kSevInformational,
                       msg::kChannelResumed,
                       {Chr(ChannelLetter(ch.number)), Str(ad ? ad->model : "")});
    e.physical = ch.index;
    Raise(std::move(e));
  }
  for (auto& d : model_.devices) {
    if (!d.paused || d.pause_left <= 0) continue;
    d.pause_left -= seconds;
    if (d.pause_left > 0) continue;
    d.paused = false;
    d.pause_left = 0;
    Touch();
    Channel* ch = FindChannel(d.channel);
    EventSpec e = Spec(api::kCatDevice, api::kEvsDeviceChanged, api::kSevInformational, msg::kDriveResumed,
                       {Chr(ChannelLetter(ch ? ch->number : 0)), Dec(d.scsi_id)});
    e.physical = d.index;
    Raise(std::move(e));
  }
  for (auto& a : model_.arrays) {
    if (!a.paused || a.pause_left <= 0) continue;
    a.pause_left -= seconds;
    if (a.pause_left > 0) continue;
    a.paused = false;
    a.pause_left = 0;
    Touch();
    EventSpec e = Spec(api::kCatArray, api::kEvsArrayChanged, api::kSevInformational,
                       msg::kArrayResumed, {Str(a.name)});
    e.logical = a.index;
    Raise(std::move(e));
  }
}

uint32_t Controller::CheckPartition(uint32_t element, uint32_t kind, uint32_t* bits) {
  if (kind == api::kKindArray) {
    Array* a = FindArray(element);
    if (!a) return api::kStatusNoSuchComponent;
    *bits = a->partitions;
    return api::kStatusOk;
  }
  if (kind == api::kKindDevice) {
    Device* d = FindDevice(element);
    if (!d) return api::kStatusNoSuchComponent;
    *bits = d->partitions;
    return api::kStatusOk;
  }
  return api::kStatusBadParameter;
}

uint32_t Controller::Rescan() {
  BumpStamp();
  Raise(Spec(api::kCatConfiguration, api::kEvsConfigChanged, api::kSevInformational,
             msg::kRescanDone));
  return api::kStatusOk;
}

// ---- Jobs. ----

double Controller::DurationOf(uint8_t kind) const {
  auto it = model_.job_seconds.find(kind);
  if (it != model_.job_seconds.end() && it->second > 0) return it->second;
  return DefaultSeconds(kind);
}

std::string Controller::TargetName(const Job& j) const {
  if (j.kind == api::kJobBatteryRecondition) {
    for (const auto& a : model_.adapters)
      if (a.index == j.target) return a.model;
    return "adapter";
  }
  if (j.kind == api::kJobTestSpares) return "spares";
  for (const auto& a : model_.arrays)
    if (a.index == j.target) return a.name;
  return "array";
}

void Controller::DecodeSchedule(const uint8_t* s, Job* j) const {
  j->priority = s[Rel(api::job::kPriority)];
  if (j->priority != api::kPriorityHigh && j->priority != api::kPriorityLow)
    j->priority = api::kPriorityMedium;
  j->flags = LoadU32(s + Rel(api::job::kFlags));
  j->day = s[Rel(api::job::kDay)];
  j->period = LoadU32(s + Rel(api::job::kPeriod));
  j->start_time = LoadU32(s + Rel(api::job::kStartTime));
  j->alt_minutes = LoadU32(s + Rel(api::job::kAltMinutes));
  j->alt_hours = LoadU32(s + Rel(api::job::kAltHours));
  j->alt_day = LoadU32(s + Rel(api::job::kAltDay));
}

namespace {
bool ScheduleValid(const Job& j) {
  if (!KnownSchedule(j.flags)) return false;
  if (j.start_time >= 86400) return false;
  bool periodic = Matches(j.flags, api::kSchedPeriodic) || Matches(j.flags, api::kSchedPeriodicAlt);
  if (periodic && !Matches(j.flags, api::kSchedDaily) && !Matches(j.flags, api::kSchedWeekly) &&
      j.period < 60)
    return false;
  if (Matches(j.flags, api::kSchedPeriodicAlt) && (j.alt_hours > 23 || j.alt_minutes > 59))
    return false;
  return true;
}
}  // namespace

uint32_t Controller::NextRunOf(const Job& j, uint32_t after) const {
  const uint32_t f = j.flags;
  const bool once = Matches(f, api::kSchedOnce);
  const bool periodic = !once && Matches(f, api::kSchedPeriodic);
  const bool alt = !once && !periodic && Matches(f, api::kSchedPeriodicAlt);
  const bool daily = !once && !periodic && !alt && Matches(f, api::kSchedDaily);
  const bool weekly = !once && !periodic && !alt && !daily && Matches(f, api::kSchedWeekly);
  if (!once && !periodic && !alt && !daily && !weekly) return after;  // run now
  if ((periodic || alt) && j.last_run && j.period) {
    uint64_t next = j.last_run + static_cast<uint64_t>(j.period);
    while (next <= after) next += j.period;
    return static_cast<uint32_t>(std::min<uint64_t>(next, UINT32_MAX));
  }
  time_t t = after;
  struct tm lt;
  localtime_r(&t, &lt);
  uint32_t midnight = after - static_cast<uint32_t>(lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec);
  uint32_t start = alt ? j.alt_hours * 3600 + j.alt_minutes * 60 : j.start_time;
  uint32_t day = alt ? j.alt_day : j.day;
  uint32_t next = midnight + start;
  bool by_day = !daily && day <= 6;
  if (by_day) next += static_cast<uint32_t>(((static_cast<int>(day) - lt.tm_wday + 7) % 7)) * 86400;
  if (next < after) next += by_day ? 7 * 86400 : 86400;
  return next;
}

uint32_t Controller::AddJob(Job j, uint32_t* number_out) {
  j.number = model_.next_job++;
  if (j.duration <= 0) j.duration = DurationOf(j.kind);
  j.state = api::kJobWaiting;
  j.done = 0;
  j.next_run = NextRunOf(j, Now());
  model_.jobs.push_back(j);
  EventSpec e = Spec(api::kCatJob, api::kEvsJobCreated, api::kSevInformational, msg::kJobCreated,
                     {Str(KindName(j.kind)), Dec(j.number)});
  e.job = j.number;
  if (j.kind != api::kJobBatteryRecondition && j.kind != api::kJobTestSpares) e.logical = j.target;
  Raise(std::move(e));
  if (number_out) *number_out = j.number;
  Touch();
  StartDueJobs();
  return api::kStatusOk;
}

void Controller::StartJob(Job& j) {
  j.state = api::kJobRunning;
  j.run_start = Now();
  if (j.run_start == 0) j.run_start = 1;
  j.done = 0;
  j.reported_tenth = 0;
  MessageRef m = msg::kReconstructStarted;
  EventSpec e;
  switch (j.kind) {
    case api::kJobReconstruct: {
      m = msg::kReconstructStarted;
      if (Array* a = FindArray(j.target))
        for (auto& mem : a->members)
          if (mem.drive == j.drive)
            if (Device* d = FindDevice(mem.device)) {
              d->state = c::kDeviceInRecovery;
              d->reconstruct_target = true;
            }
      break;
    }
    case api::kJobInitialize:
      m = msg::kInitStarted;
      if (Array* a = FindArray(j.target)) a->initializing = true;
      break;
    case api::kJobVerify: m = msg::kVerifyStarted; break;
    case api::kJobTestSpares: m = msg::kSpareTestStarted; break;
    case api::kJobExpand: m = msg::kExpandStarted; break;
    case api::kJobBatteryRecondition:
      m = msg::kBatteryStarted;
      if (Adapter* ad = FindAdapter(j.target)) ad->battery.state = c::kBatteryCharging;
      break;
  }
  e = Spec(api::kCatJobStarted, api::kEvsJobStarted, api::kSevInformational, m,
           {Str(TargetName(j))});
  AimAtJob(e, j);
  Touch();
  Raise(std::move(e));
}

void Controller::StartDueJobs() {
  const uint32_t now = Now();
  for (auto& j : model_.jobs) {
    if (j.state != api::kJobWaiting || j.next_run > now) continue;
    bool busy = false;
    for (const auto& other : model_.jobs)
      if (&other != &j && other.state == api::kJobRunning && other.target == j.target &&
          other.kind != api::kJobTestSpares)
        busy = true;
    if (j.kind != api::kJobTestSpares && j.kind != api::kJobBatteryRecondition) {
      Array* a = FindArray(j.target);
      if (!a) continue;
      if (a->paused) busy = true;
    }
    if (!busy) StartJob(j);
  }
}

void Controller::FinishJob(size_t pos, uint8_t how) {
  Job j = model_.jobs[pos];
  const bool ok = how == api::kJobCompleted;
  const bool aborted = how == api::kJobAborted;
  bool config_change = false;
  Array* a = FindArray(j.target);
  uint32_t old_state = a ? StatusOf(model_, *a).state : 0;
  MessageRef m = msg::kReconstructDone;
  switch (j.kind) {
    case api::kJobReconstruct:
      m = ok ? msg::kReconstructDone : aborted ? msg::kReconstructAborted : msg::kReconstructFailed;
      if (a)
        for (auto& mem : a->members)
          if (mem.drive == j.drive)
            if (Device* d = FindDevice(mem.device)) {
              d->reconstruct_target = false;
              if (ok && d->state == c::kDeviceInRecovery) d->state = c::kDeviceOk;
            }
      if (a && ok) a->last_reconstruct = Now();
      break;
    case api::kJobInitialize:
      m = ok ? msg::kInitDone : aborted ? msg::kInitAborted : msg::kInitFailed;
      if (a) a->initializing = false;
      break;
    case api::kJobVerify:
      m = ok ? msg::kVerifyDone : aborted ? msg::kVerifyAborted : msg::kVerifyFailed;
      if (a && ok) {
        a->last_verify = Now();
        a->unsafe_shutdown = false;
      }
      break;
    case api::kJobTestSpares:
      m = ok ? msg::kSpareTestDone : msg::kSpareTestAborted;
      break;
    case api::kJobExpand:
      m = ok ? msg::kExpandDone : aborted ? msg::kExpandAborted : msg::kExpandFailed;
      if (a && ok) {
        BumpStamp();
        config_change = true;
        for (uint32_t index : j.new_members) {
          Device* d = FindDevice(index);
          if (!d || !Healthy(d->state)) continue;
          a->members.push_back(Member{index, NewIndex()});
          a->member_blocks = std::min(a->member_blocks, d->capacity_blocks);
        }
        if (j.new_type && c::RaidLevelBitOf(j.new_type)) a->raid_type = j.new_type;
        if (j.stripe_kb) a->stripe_kb = j.stripe_kb;
      }
      break;
    case api::kJobBatteryRecondition:
      m = ok ? msg::kBatteryDone : msg::kBatteryAborted;
      if (Adapter* ad = FindAdapter(j.target)) {
        ad->battery.state = c::kBatteryGood;
        if (ok) ad->battery.percent = 100;
      }
      break;
  }
  uint16_t status = ok ? api::kJobEndCompleted : aborted ? api::kJobEndAborted : api::kJobEndFailed;
  uint8_t severity = ok ? api::kSevInformational : aborted ? api::kSevWarning : api::kSevCritical;
  EventSpec e = Spec(api::kCatJobEnded, status, severity, m, {Str(TargetName(j))});
  AimAtJob(e, j);
  Job& live = model_.jobs[pos];
  live.done = ok ? live.duration : live.done;
  Job ended = live;
  ended.state = how;
  if (Repeats(j.flags)) {
    live.state = api::kJobWaiting;
    live.last_run = live.run_start;
    live.run_start = 0;
    live.done = 0;
    live.reported_tenth = 0;
    live.next_run = NextRunOf(live, Now() + 1);
  } else {
    model_.jobs.erase(model_.jobs.begin() + static_cast<long>(pos));
  }
  ended.run_start = 0;
  ended.last_run = j.run_start;
  model_.finished.push_back(ended);
  if (model_.finished.size() > kFinishedKept) model_.finished.erase(model_.finished.begin());
  Touch();
  Raise(std::move(e));
  if (a) {
    a = FindArray(j.target);
    if (a) ReportArrayState(*a, old_state);
  }
  if (config_change) ConfigChanged();
}

void Controller::ProgressJobs(double seconds) {
  for (size_t i = 0; i < model_.jobs.size();) {
    Job& j = model_.jobs[i];
    if (j.state != api::kJobRunning) {
      ++i;
      continue;
    }
    j.done += seconds;
    Touch();
    uint32_t percent = j.percent();
    while (percent < 100 && j.reported_tenth < static_cast<int>(percent / 10)) {
      ++j.reported_tenth;
      EventSpec e = Spec(api::kCatJob, api::kEvsJobProgress, api::kSevInformational,
                         msg::kJobProgress,
                         {Str(KindName(j.kind)), Str(TargetName(j)),
                          Dec(static_cast<uint32_t>(j.reported_tenth * 10))});
      e.job = j.number;
      if (j.kind != api::kJobBatteryRecondition && j.kind != api::kJobTestSpares)
        e.logical = j.target;
      Raise(std::move(e));
    }
    ++i;
  }
  // Then end the runs that are complete; each end may change the list.
  for (bool again = true; again;) {
    again = false;
    for (size_t i = 0; i < model_.jobs.size(); ++i) {
      const Job& j = model_.jobs[i];
      if (j.state == api::kJobRunning && j.done >= j.duration) {
        FinishJob(i, api::kJobCompleted);
        again = true;
        break;
      }
    }
  }
}

void Controller::Tick(double seconds) {
  if (seconds > 0) {
    ProgressJobs(seconds);
    ExpirePauses(seconds);
  }
  StartDueJobs();
}

void Controller::Advance(double seconds) {
  while (seconds > 0) {
    double step = std::min(seconds, kAdvanceStep);
    offset_ += step;
    Tick(step);
    seconds -= step;
  }
}

uint32_t Controller::SubmitJob(const uint8_t* req, uint32_t* number_out) {
  namespace q = api::job_request;
  namespace p = api::job_param;
  Job j;
  j.kind = req[q::kKind];
  DecodeSchedule(req + q::kSchedule, &j);
  if (!ScheduleValid(j)) return api::kStatusBadParameter;
  const uint8_t* par = req + q::kParams;
  j.target = LoadU32(par + p::kTarget);
  switch (j.kind) {
    case api::kJobReconstruct: {
      Array* a = FindArray(j.target);
      if (!a) return api::kStatusNoSuchComponent;
      if (!IsRedundant(a->raid_type)) return api::kStatusBadState;
      uint32_t drive = LoadU32(par + p::kDrive);
      const Member* pick = nullptr;
      for (const auto& m : a->members) {
        Device* d = FindDevice(m.device);
        bool rebuildable = d && !Healthy(d->state) && d->state != c::kDeviceMissing;
        if (drive ? m.drive == drive : rebuildable) {
          if (!rebuildable) return api::kStatusBadState;
          pick = &m;
          break;
        }
      }
      if (!pick) return drive ? api::kStatusNoSuchComponent : api::kStatusBadState;
      for (const auto& other : model_.jobs)
        if (other.kind == api::kJobReconstruct && other.target == j.target)
          return api::kStatusBusy;
      j.drive = pick->drive;
      break;
    }
    case api::kJobInitialize:
    case api::kJobVerify: {
      Array* a = FindArray(j.target);
      if (!a) return api::kStatusNoSuchComponent;
      if (j.kind == api::kJobVerify) {
        if (!IsRedundant(a->raid_type)) return api::kStatusBadState;
        if (StatusOf(model_, *a).state != c::kArrayFaultTolerant) return api::kStatusBadState;
        j.autofix = par[p::kAutofix] ? 1 : 0;
      }
      break;
    }
    case api::kJobTestSpares:
      j.target = 0;
      j.drive = LoadU32(par + p::kSpareTarget);
      break;
    case api::kJobExpand: {
      Array* a = FindArray(j.target);
      if (!a) return api::kStatusNoSuchComponent;
      Adapter* ad = FindAdapter(a->adapter);
      if (!ad || !(ad->flags2 & c::kAf2OnlineExpansion)) return api::kStatusBadState;
      j.new_type = par[p::kNewType];
      if (j.new_type && !(ad->raid_levels & c::RaidLevelBitOf(j.new_type)))
        return api::kStatusBadParameter;
      j.stripe_kb = LoadU16(par + p::kStripe1);
      size_t count = par[p::kNewCount];
      if (count > p::kMaxNewMembers) return api::kStatusBadParameter;
      for (size_t i = 0; i < count; ++i) {
        uint32_t index = LoadU32(par + p::kNewMembers + 4 * i);
        Device* d = FindDevice(index);
        if (!d || d->type != c::kPeriphDisk || AdapterOfDevice(*d) != ad)
          return api::kStatusNoSuchComponent;
        if (!Healthy(d->state) || !DeviceFree(*d) ||
            std::find(j.new_members.begin(), j.new_members.end(), index) != j.new_members.end())
          return api::kStatusBadState;
        j.new_members.push_back(index);
      }
      break;
    }
    case api::kJobBatteryRecondition: {
      Adapter* ad = FindAdapter(j.target);
      if (!ad) return api::kStatusNoSuchComponent;
      if (!ad->battery.present) return api::kStatusBadState;
      for (const auto& other : model_.jobs)
        if (other.kind == api::kJobBatteryRecondition && other.target == j.target &&
            other.state == api::kJobRunning)
          return api::kStatusBusy;
      break;
    }
    case api::kJobForceSpare: {
      // Forcing a spare takes the member's drive down; a spare then takes over.
      Array* a = FindArray(j.target);
      if (!a) return api::kStatusNoSuchComponent;
      uint32_t drive = LoadU32(par + p::kDrive);
      for (const auto& m : a->members)
        if (m.drive == drive || m.device == drive) {
          *number_out = 0;
          return FailDrive(m.device);
        }
      return api::kStatusNoSuchComponent;
    }
    default:
      return api::kStatusBadParameter;
  }
  return AddJob(std::move(j), number_out);
}

uint32_t Controller::ModifySchedule(uint32_t number, const uint8_t* sched, uint32_t* next_run) {
  Job* j = FindJob(number);
  if (!j) return api::kStatusNoSuchJob;
  if (j->state == api::kJobRunning) return api::kStatusBusy;
  Job changed = *j;
  DecodeSchedule(sched, &changed);
  if (!ScheduleValid(changed)) return api::kStatusBadParameter;
  changed.last_run = 0;
  changed.next_run = NextRunOf(changed, Now());
  *j = changed;
  *next_run = j->next_run;
  EventSpec e = Spec(api::kCatJob, api::kEvsJobScheduleChanged, api::kSevInformational,
                     msg::kJobSchedule, {Dec(number)});
  e.job = number;
  Raise(std::move(e));
  Touch();
  StartDueJobs();
  return api::kStatusOk;
}

uint32_t Controller::ChangePriority(uint32_t number, uint16_t priority) {
  Job* j = FindJob(number);
  if (!j) return api::kStatusNoSuchJob;
  if (priority != api::kPriorityHigh && priority != api::kPriorityMedium &&
      priority != api::kPriorityLow)
    return api::kStatusBadParameter;
  j->priority = static_cast<uint8_t>(priority);
  EventSpec e = Spec(api::kCatJob, api::kEvsJobProgress, api::kSevInformational,
                     msg::kJobPriority, {Dec(number)});
  e.job = number;
  Raise(std::move(e));
  return api::kStatusOk;
}

uint32_t Controller::DeleteJob(uint32_t number) {
  Job* j = FindJob(number);
  if (!j) return api::kStatusNoSuchJob;
  if (j->state == api::kJobRunning) return api::kStatusBusy;
  std::erase_if(model_.jobs, [&](const Job& x) { return x.number == number; });
  EventSpec e = Spec(api::kCatJob, api::kEvsJobRemoved, api::kSevInformational, msg::kJobDeleted,
                     {Dec(number)});
  e.job = number;
  Raise(std::move(e));
  return api::kStatusOk;
}

uint32_t Controller::AbortJob(uint32_t number) {
  for (size_t i = 0; i < model_.jobs.size(); ++i) {
    if (model_.jobs[i].number != number) continue;
    if (model_.jobs[i].state != api::kJobRunning) return api::kStatusBadState;
    FinishJob(i, api::kJobAborted);
    return api::kStatusOk;
  }
  return api::kStatusNoSuchJob;
}

void Controller::EncodeJob(const Job& j, uint8_t* r) const {
  namespace f = api::job;
  namespace p = api::job_param;
  std::memset(r, 0, f::kWireSize);
  r[f::kEnumFlag] = f::kEnumContinue;
  StoreU32(r + f::kNumber, j.number);
  StoreU8(r + f::kKind, j.kind);
  StoreU8(r + f::kPriority, j.priority);
  StoreU32(r + f::kFlags, j.flags);
  StoreU8(r + f::kDay, j.day);
  StoreU32(r + f::kPeriod, j.period);
  StoreU32(r + f::kStartTime, j.start_time);
  StoreU32(r + f::kRunStart, j.state == api::kJobRunning ? j.run_start : 0);
  StoreU32(r + f::kAltMinutes, j.alt_minutes);
  StoreU32(r + f::kAltHours, j.alt_hours);
  StoreU32(r + f::kAltDay, j.alt_day);
  StoreU32(r + f::kNextRun, j.state == api::kJobWaiting ? j.next_run : 0);
  StoreU32(r + f::kLastRun, j.last_run);
  StoreU8(r + f::kState, j.state);
  uint8_t* par = r + f::kParams;
  StoreU32(par + p::kTarget, j.target);
  switch (j.kind) {
    case api::kJobReconstruct:
      StoreU32(par + p::kDrive, j.drive);
      StoreU16(par + p::kDriveCount, 1);
      break;
    case api::kJobVerify: StoreU8(par + p::kAutofix, j.autofix); break;
    case api::kJobTestSpares: StoreU32(par + p::kSpareTarget, j.drive); break;
    case api::kJobExpand:
      StoreU8(par + p::kNewType, j.new_type);
      StoreU16(par + p::kStripe1, j.stripe_kb);
      StoreU16(par + p::kStripe2, j.stripe_kb);
      StoreU8(par + p::kNewCount, static_cast<uint8_t>(j.new_members.size()));
      for (size_t i = 0; i < j.new_members.size() && i < p::kMaxNewMembers; ++i)
        StoreU32(par + p::kNewMembers + 4 * i, j.new_members[i]);
      break;
  }
  uint32_t percent = j.state == api::kJobCompleted ? 100 : j.percent();
  StoreU32(r + f::kTrailingWord, percent);
}

uint32_t Controller::GetJob(uint32_t number, uint8_t* record) {
  if (Job* j = FindJob(number)) {
    EncodeJob(*j, record);
    return api::kStatusOk;
  }
  for (auto it = model_.finished.rbegin(); it != model_.finished.rend(); ++it)
    if (it->number == number) {
      EncodeJob(*it, record);
      return api::kStatusOk;
    }
  return api::kStatusNoSuchJob;
}

uint32_t Controller::NextJob(uint8_t* record) {
  uint32_t cursor = record[api::job::kEnumFlag] ? LoadU32(record + api::job::kNumber) : 0;
  const Job* best = nullptr;
  for (const auto& j : model_.jobs)
    if (j.number > cursor && (!best || j.number < best->number)) best = &j;
  if (!best) return api::kStatusEndOfEnumeration;
  EncodeJob(*best, record);
  return api::kStatusOk;
}

uint32_t Controller::PercentComplete(uint32_t number, uint32_t* percent, uint8_t* status) {
  if (Job* j = FindJob(number)) {
    *percent = j->state == api::kJobRunning ? j->percent() : 0;
    *status = api::percent_request::kJobStillRunning;
    return api::kStatusOk;
  }
  for (auto it = model_.finished.rbegin(); it != model_.finished.rend(); ++it)
    if (it->number == number) {
      *percent = it->state == api::kJobCompleted ? 100 : it->percent();
      *status = api::percent_request::kJobNotRunning;
      return api::kStatusOk;
    }
  return api::kStatusNoSuchJob;
}

// ---- Cache and statistics. ----

uint32_t Controller::CachingArray(uint16_t kind, uint16_t index, Array** array,
                                  Adapter** adapter) {
  if (kind != api::kKindArray) return api::kStatusBadParameter;
  Array* a = FindArray(index);
  if (!a) return api::kStatusNoSuchComponent;
  Adapter* ad = FindAdapter(a->adapter);
  if (!ad || !(ad->flags & c::kAfCaching)) return api::kStatusBadState;
  *array = a;
  *adapter = ad;
  return api::kStatusOk;
}

uint32_t Controller::GetCacheInfo(uint16_t kind, uint16_t index, uint8_t* rec, uint32_t* kb) {
  namespace cr = api::cache_record;
  Array* a = nullptr;
  Adapter* ad = nullptr;
  if (uint32_t status = CachingArray(kind, index, &a, &ad); status != api::kStatusOk) {
    return status;
  }
  const CacheSettings& cs = a->cache;
  std::memset(rec, 0, cr::kSize);
  StoreU32(rec + cr::kAssignedBlocks, cs.present ? cs.assigned_blocks : 0);
  StoreU32(rec + cr::kUnusedAdapter, UnusedCacheUnits(model_, *ad));
  StoreU8(rec + cr::kBlockSize, cs.block_size);
  StoreU8(rec + cr::kLookAhead, cs.look_ahead);
  StoreU8(rec + cr::kDemand, cs.demand);
  StoreU8(rec + cr::kWriteBack, cs.write_back);
  StoreU8(rec + cr::kWriteThrough, cs.write_through);
  StoreU8(rec + cr::kEnabled, cs.present && cs.enabled ? 1 : 0);
  StoreU32(rec + cr::kMode, cs.write_back_mode ? cr::kModeWriteBack : cr::kModeWriteThrough);
  *kb = cs.present ? static_cast<uint32_t>(static_cast<uint64_t>(cs.block_size) *
                                           cs.assigned_blocks / 2)
                   : 0;
  return api::kStatusOk;
}

uint32_t Controller::SetCacheInfo(uint16_t kind, uint16_t index, const uint8_t* rec) {
  namespace cr = api::cache_record;
  Array* a = nullptr;
  Adapter* ad = nullptr;
  if (uint32_t status = CachingArray(kind, index, &a, &ad); status != api::kStatusOk) {
    return status;
  }
  CacheSettings cs;
  cs.present = true;
  cs.assigned_blocks = LoadU32(rec + cr::kAssignedBlocks);
  cs.block_size = rec[cr::kBlockSize];
  cs.look_ahead = rec[cr::kLookAhead];
  cs.demand = rec[cr::kDemand];
  cs.write_back = rec[cr::kWriteBack];
  cs.write_through = rec[cr::kWriteThrough];
  cs.enabled = rec[cr::kEnabled] != 0;
  cs.write_back_mode = LoadU32(rec + cr::kMode) == cr::kModeWriteBack;
  if (cs.block_size > 128) return api::kStatusBadParameter;
  uint64_t now_kb = a->cache.present
                        ? static_cast<uint64_t>(a->cache.block_size) * a->cache.assigned_blocks / 2
                        : 0;
  uint64_t want_kb = static_cast<uint64_t>(cs.block_size) * cs.assigned_blocks / 2;
  if (want_kb > now_kb + static_cast<uint64_t>(UnusedCacheUnits(model_, *ad)) * 4)
    return api::kStatusNoResource;
  a->cache = cs;
  Touch();
  EventSpec e = Spec(api::kCatArray, api::kEvsArrayCache, api::kSevInformational,
                     msg::kCacheSettings, {Str(a->name)});
  e.logical = index;
  Raise(std::move(e));
  return api::kStatusOk;
}

uint32_t Controller::SwitchCache(uint16_t kind, uint16_t index, uint32_t how) {
  if (how != api::cache_switch::kSwitchDisable && how != api::cache_switch::kSwitchOff)
    return api::kStatusBadParameter;
  Array* a = nullptr;
  Adapter* ad = nullptr;
  if (uint32_t status = CachingArray(kind, index, &a, &ad); status != api::kStatusOk) {
    return status;
  }
  a->cache.enabled = false;
  if (how == api::cache_switch::kSwitchDisable) a->cache.assigned_blocks = 0;
  Touch();
  EventSpec e = Spec(api::kCatArray, api::kEvsArrayCache, api::kSevInformational,
                     msg::kCacheOff, {Str(a->name)});
  e.logical = index;
  Raise(std::move(e));
  return api::kStatusOk;
}

uint32_t Controller::SetCacheBias(uint32_t adapter, uint32_t value) {
  Adapter* ad = FindAdapter(adapter);
  if (!ad) return api::kStatusNoSuchComponent;
  uint8_t mode = static_cast<uint8_t>(value & 0xff);
  if (mode < c::kCacheFavorAfa || mode > c::kCacheMix) return api::kStatusBadParameter;
  if (!(ad->flags & c::kAfCacheWizard)) return api::kStatusBadState;
  BumpStamp();
  ad->cache_mode = mode;
  EventSpec e = Spec(api::kCatConfiguration, api::kEvsAdapterCache, api::kSevInformational,
                     msg::kCacheMode, {Str(ad->model)});
  e.physical = adapter;
  Raise(std::move(e));
  return api::kStatusOk;
}

uint32_t Controller::CacheStatistics(uint16_t kind, uint16_t index, uint8_t* out) {
  namespace s = api::cache_statistics;
  if (kind != api::kKindArray) return api::kStatusBadParameter;
  Array* a = FindArray(index);
  if (!a) return api::kStatusNoSuchComponent;
  // Counters that grow with the service's time, different for each array.
  uint32_t t = Now();
  uint32_t k = index * 7919u;
  StoreU32(out + s::kReads, t / 3 + k);
  StoreU32(out + s::kWrites, t / 5 + k);
  StoreU32(out + s::kReadHits, t / 4 + k / 2);
  StoreU32(out + s::kWriteHits, t / 6 + k / 2);
  StoreU32(out + s::kReadAheadHits, t / 9 + k / 3);
  StoreU32(out + s::kDirtyBlocks, a->cache.assigned_blocks / 8);
  StoreU32(out + s::kFreeBlocks, a->cache.assigned_blocks - a->cache.assigned_blocks / 8);
  StoreU32(out + s::kFlushes, t / 60 + index);
  return api::kStatusOk;
}

uint32_t Controller::ProfilerValue(uint32_t index, uint32_t kind, uint32_t selector,
                                   uint32_t sub, uint32_t* value) {
  bool found = false;
  for (const auto& [i, rec] : Tables().physical)
    if (i == index && c::KindOf(rec.data()) == kind) found = true;
  if (!found) return api::kStatusNoSuchComponent;
  if (selector < 2 || selector > 7 || sub > 12) return api::kStatusBadParameter;
  uint64_t t = Now();
  *value = static_cast<uint32_t>((t / 10) * (selector * 13 + sub + 1) + index * 101) & 0x7fffffff;
  return api::kStatusOk;
}

// ---- Server log. ----

namespace {
void EncodeLogEntry(const LogRecord& r, uint8_t* e) {
  namespace f = api::log_entry;
  std::memset(e, 0, f::kSize);
  StoreU32(e + f::kRecordNumber, r.number);
  StoreU32(e + f::kTime, r.time);
  StoreU8(e + f::kSeverity, r.spec.severity);
  StoreU16(e + f::kCategory, r.spec.category);
  StoreU16(e + f::kStatusCode, r.spec.status);
  StoreU32(e + f::kLogicalIndex, r.spec.logical);
  StoreU32(e + f::kPhysicalIndex, r.spec.physical);
  StoreU32(e + f::kJobNumber, r.spec.job);
  EncodeMessage(r.spec, e + f::kMessage);
}
}  // namespace

uint32_t Controller::LogByIndex(uint32_t index, uint8_t* entry) const {
  if (index >= model_.server_log.size()) return api::kStatusNoLogRecord;
  EncodeLogEntry(model_.server_log[index], entry);
  return api::kStatusOk;
}

uint32_t Controller::LogNext(uint32_t* cursor, uint8_t* entry) const {
  for (const auto& r : model_.server_log)
    if (r.seq > *cursor) {
      EncodeLogEntry(r, entry);
      *cursor = r.seq;
      return api::kStatusOk;
    }
  return api::kStatusEndOfEnumeration;
}

void Controller::ClearLog() { model_.server_log.clear(); }

// ---- Control socket. ----

uint32_t Controller::EnclosureAlarm(uint32_t index, const std::string& what, uint32_t n) {
  Enclosure* e = FindEnclosure(index);
  if (!e) return api::kStatusNoSuchComponent;
  EventSpec s;
  if (what == "fan") {
    if (n < 1 || n > e->fans.size()) return api::kStatusBadParameter;
    if (e->fans[n - 1] == c::kFanFailed) return api::kStatusBadState;
    e->fans[n - 1] = c::kFanFailed;
    s = Spec(api::kCatEnclosure, api::kEvsEnclosureFan, api::kSevCritical, msg::kFanFailed,
             {Dec(n), Str(e->name)});
  } else if (what == "power") {
    if (n < 1 || n > e->supplies.size()) return api::kStatusBadParameter;
    if (e->supplies[n - 1] == c::kPowerBadOn) return api::kStatusBadState;
    e->supplies[n - 1] = c::kPowerBadOn;
    s = Spec(api::kCatEnclosure, api::kEvsEnclosurePower, api::kSevCritical, msg::kPowerFailed,
             {Dec(n), Str(e->name)});
  } else if (what == "temperature") {
    if (n < 1 || n > e->temperatures_f.size() || n > 7) return api::kStatusBadParameter;
    if (e->alerts & (1u << (n - 1))) return api::kStatusBadState;
    e->temperatures_f[n - 1] = 113;
    e->alerts |= static_cast<uint16_t>((1u << (n - 1)) | (1u << c::enclosure::kOverTemperatureBit));
    s = Spec(api::kCatEnclosure, api::kEvsEnclosureTemperature, api::kSevCritical,
             msg::kTemperatureHigh, {Dec(n), Str(e->name)});
  } else if (what == "door") {
    if (!e->door_present) return api::kStatusBadState;
    if (e->door == c::kDoorUnlocked) return api::kStatusBadState;
    e->door = c::kDoorUnlocked;
    s = Spec(api::kCatEnclosure, api::kEvsEnclosureDoor, api::kSevWarning, msg::kDoorUnlocked,
             {Str(e->name)});
  } else {
    return api::kStatusBadParameter;
  }
  s.physical = index;
  Touch();
  Raise(std::move(s));
  return api::kStatusOk;
}

uint32_t Controller::EnclosureClear(uint32_t index) {
  Enclosure* e = FindEnclosure(index);
  if (!e) return api::kStatusNoSuchComponent;
  std::vector<EventSpec> cleared;
  for (size_t i = 0; i < e->fans.size(); ++i)
    if (e->fans[i] == c::kFanFailed) {
      e->fans[i] = c::kFanOk;
      cleared.push_back(Spec(api::kCatEnclosure, api::kEvsEnclosureOk, api::kSevInformational,
                             msg::kFanOk, {Dec(static_cast<uint32_t>(i + 1)), Str(e->name)}));
    }
  for (size_t i = 0; i < e->supplies.size(); ++i)
    if (e->supplies[i] != c::kPowerOn && e->supplies[i] != c::kPowerNotInstalled) {
      e->supplies[i] = c::kPowerOn;
      cleared.push_back(Spec(api::kCatEnclosure, api::kEvsEnclosureOk, api::kSevInformational,
                             msg::kPowerOk, {Dec(static_cast<uint32_t>(i + 1)), Str(e->name)}));
    }
  if (e->alerts) {
    e->alerts = 0;
    for (size_t i = 0; i < e->temperatures_f.size(); ++i)
      e->temperatures_f[i] = i < e->nominal_f.size() ? e->nominal_f[i] : 86;
    cleared.push_back(Spec(api::kCatEnclosure, api::kEvsEnclosureOk, api::kSevInformational,
                           msg::kTemperatureOk, {Str(e->name)}));
  }
  if (e->door_present && e->door == c::kDoorUnlocked) {
    e->door = c::kDoorLocked;
    cleared.push_back(Spec(api::kCatEnclosure, api::kEvsEnclosureOk, api::kSevInformational,
                           msg::kDoorLocked, {Str(e->name)}));
  }
  if (!e->responding) {
    e->responding = true;
    cleared.push_back(Spec(api::kCatEnclosure, api::kEvsEnclosureOk, api::kSevInformational,
                           msg::kEnclosureResponding, {Str(e->name)}));
  }
  if (cleared.empty()) return api::kStatusBadState;
  Touch();
  for (auto& s : cleared) {
    s.physical = index;
    Raise(std::move(s));
  }
  return api::kStatusOk;
}

uint32_t Controller::RaiseEvent(uint16_t category, uint16_t status, uint8_t severity,
                                uint32_t physical, uint32_t logical) {
  if (severity < api::kSevCritical || severity > api::kSevInformational)
    return api::kStatusBadParameter;
  // Interface events name the status in "ZBUS.MSG", as the trap translation reads them.
  EventSpec s = category == api::kCatInterface
                    ? Spec(category, status, severity, MessageRef{api::kMsgFileZbus, status},
                           {Chr('A'), Dec(0)})
                    : Spec(category, status, severity, msg::kTestEvent,
                           {Dec(category), Dec(status)});
  s.physical = physical;
  s.logical = logical;
  Raise(std::move(s));
  return api::kStatusOk;
}

void Controller::RestartLog() {
  events_.Restart();
  model_.log_identity = events_.identity();
}

}  // namespace vmr::arraysvc
