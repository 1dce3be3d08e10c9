// Reading the configuration file: the model from its JSON, checked as config_json.h
// says.
#include "arraysvc/config_json.h"

#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

#include "api/component_record.h"
#include "api/service_records.h"
#include "arraysvc/config_job_names.h"
#include "arraysvc/event_log.h"
#include "arraysvc/expansion_check.h"
#include "platform/atomic_file.h"

namespace vmr::arraysvc {

using nlohmann::json;
namespace c = api::comp;

namespace {

// Thrown by the readers below and caught only in ModelFromJson and LogRecordFromJson, which turn
// its text into *error. Because it is a std::runtime_error, the same catch of std::exception also
// takes any exception the JSON library throws.
struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads an optional number: an absent key gives `def`. A floating-point T takes any JSON number.
// An integer T takes whole numbers only, and each must fit T. For example, 300 given for a uint8_t
// field, or -1 for a uint32_t field, is refused as out of range rather than wrapped.
template <typename T>
T Num(const json& j, const char* key, T def) {
  if (!j.contains(key)) return def;
  const json& v = j.at(key);
  if (!v.is_number()) throw ConfigError(std::string("\"") + key + "\" must be a number");
  if constexpr (std::is_floating_point_v<T>) {
    return v.get<T>();
  } else {
    // A fraction such as 2.5 for an integer field is refused, not truncated.
    if (v.is_number_float()) throw ConfigError(std::string("\"") + key + "\" must be a whole number");
    long long x = v.get<long long>();
    if (x < static_cast<long long>(std::numeric_limits<T>::min()) ||
        x > static_cast<long long>(std::numeric_limits<T>::max()))
      throw ConfigError(std::string("\"") + key + "\" is out of range");
    return static_cast<T>(x);
  }
}

// An absent key gives `def`. A present value must be a JSON string; a number or null under the key
// is refused.
std::string Text(const json& j, const char* key, const std::string& def = "") {
  if (!j.contains(key)) return def;
  if (!j.at(key).is_string()) throw ConfigError(std::string("\"") + key + "\" must be a text");
  return j.at(key).get<std::string>();
}

// An absent key gives `def`; only true or false are taken, never 0 or 1.
bool Flag(const json& j, const char* key, bool def) {
  if (!j.contains(key)) return def;
  if (!j.at(key).is_boolean()) throw ConfigError(std::string("\"") + key + "\" must be true or false");
  return j.at(key).get<bool>();
}

// An absent key yields a shared empty array that outlives every call, so callers can loop over the
// returned reference without checking for the key.
const json& List(const json& j, const char* key) {
  static const json kEmpty = json::array();
  if (!j.contains(key)) return kEmpty;
  if (!j.at(key).is_array()) throw ConfigError(std::string("\"") + key + "\" must be a list");
  return j.at(key);
}

// Each element is wrapped in a one-key object so that Num applies its type and range checks to it.
// An error therefore names "v", not the list's key.
template <typename T>
std::vector<T> NumList(const json& j, const char* key) {
  std::vector<T> out;
  for (const auto& v : List(j, key)) {
    json wrap = {{"v", v}};
    out.push_back(Num<T>(wrap, "v", T{}));
  }
  return out;
}

// A text shown in a record's field of `most` characters. A longer one is kept whole (the
// file stays as it was) and said in *notes, naming the field: the record shows only
// its beginning.
std::string Fitting(const json& j, const char* key, size_t most, const std::string& owner,
                    std::vector<std::string>* notes) {
  // `notes` may be null; the text is still returned whole.
  std::string text = Text(j, key);
  if (text.size() > most && notes)
    notes->push_back(owner + ": \"" + key + "\" has " + std::to_string(text.size()) +
                     " characters; its field shows the first " + std::to_string(most));
  return text;
}

// A text shown in a record's field of `most` characters and carried by events too,
// which take the first kEventTextMax: each that cannot carry it whole is named.
std::string FittingInEvents(const json& j, const char* key, size_t most, const std::string& owner,
                            std::vector<std::string>* notes) {
  // The field check and the event check are independent, so one text can add two notes: one for
  // its field and one for its events.
  std::string text = Fitting(j, key, most, owner, notes);
  if (text.size() > kEventTextMax && notes)
    notes->push_back(owner + ": \"" + key + "\" has " + std::to_string(text.size()) +
                     " characters; its events carry the first " + std::to_string(kEventTextMax));
  return text;
}

// The states units of an enclosure had before an alarm: [{"unit": n, "state": s}, ...],
// each unit (from 1) one of the `count` the enclosure has.
std::map<uint32_t, uint8_t> UnitStates(const json& j, const char* key, size_t count) {
  // A unit named twice keeps the state given last, because the map entry is overwritten. `count`
  // must come from a list that has already been read; the callers pass the sizes of fans and
  // supplies parsed just before.
  std::map<uint32_t, uint8_t> out;
  for (const auto& ju : List(j, key)) {
    const uint32_t unit = Num<uint32_t>(ju, "unit", 0);
    if (unit < 1 || unit > count) throw ConfigError(std::string("\"") + key + "\" names a unit the enclosure lacks");
    out[unit] = Num<uint8_t>(ju, "state", 0);
  }
  return out;
}

// Reads the event fields of a server-log record, which sit in the record's own object. The message
// file name must be shorter than kEvMessageFileSize. The argument count is capped at kEvMaxArgs.
EventSpec SpecFromJson(const json& j) {
  EventSpec s;
  s.category = Num<uint16_t>(j, "category", 0);
  s.status = Num<uint16_t>(j, "status", 0);
  s.severity = Num<uint8_t>(j, "severity", api::kSevInformational);
  s.logical = Num<uint32_t>(j, "logical", 0);
  s.physical = Num<uint32_t>(j, "physical", 0);
  s.job = Num<uint32_t>(j, "job", 0);
  s.file = Text(j, "file", std::string(api::kMsgFileVxmgr));
  if (s.file.size() >= api::kEvMessageFileSize) throw ConfigError("a message file name is too long");
  s.message = Num<uint32_t>(j, "message", 0);
  for (const auto& a : List(j, "args")) {
    if (s.args.size() == api::kEvMaxArgs) throw ConfigError("an event has more than 10 arguments");
    EventArg arg;
    arg.type = Num<uint32_t>(a, "type", api::kArgDecimal);
    // A string argument reads only "text" and every other type reads only "value"; the unused
    // field keeps its default.
    if (arg.type == api::kArgString)
      arg.text = Text(a, "text");
    else
      arg.value = Num<uint32_t>(a, "value", 0);
    s.args.push_back(arg);
  }
  return s;
}

// A seq or number of 0 means "not given". Parse fills these in, but LogRecordFromJson returns them
// as read.
LogRecord RecordFromJson(const json& jl) {
  LogRecord r;
  r.seq = Num<uint32_t>(jl, "seq", 0);
  r.number = Num<uint32_t>(jl, "number", 0);
  r.time = Num<uint32_t>(jl, "time", 0);
  r.spec = SpecFromJson(jl);
  return r;
}

// A kept job, checked for its own values only. Its target and expansion rules are checked in Parse
// once every index is known.
Job JobFromJson(const json& j) {
  Job x;
  x.number = Num<uint32_t>(j, "number", 0);
  x.kind = Num<uint8_t>(j, "kind", 0);
  x.priority = Num<uint8_t>(j, "priority", api::kPriorityMedium);
  x.flags = Num<uint32_t>(j, "flags", api::kSchedImmediate);
  x.day = Num<uint8_t>(j, "day", 7);
  x.period = Num<uint32_t>(j, "period", 0);
  x.start_time = Num<uint32_t>(j, "start_time", 0);
  x.alt_minutes = Num<uint32_t>(j, "alt_minutes", 0);
  x.alt_hours = Num<uint32_t>(j, "alt_hours", 0);
  x.alt_day = Num<uint32_t>(j, "alt_day", 0);
  x.next_run = Num<uint32_t>(j, "next_run", 0);
  x.last_run = Num<uint32_t>(j, "last_run", 0);
  x.state = Num<uint8_t>(j, "state", api::kJobWaiting);
  x.run_start = Num<uint32_t>(j, "run_start", 0);
  x.done = Num<double>(j, "done", 0);
  x.duration = Num<double>(j, "duration", 0);
  x.target = Num<uint32_t>(j, "target", 0);
  x.drive = Num<uint32_t>(j, "drive", 0);
  x.autofix = Num<uint8_t>(j, "autofix", 0);
  x.new_type = Num<uint8_t>(j, "new_type", 0);
  x.stripe_kb = Num<uint16_t>(j, "stripe_kb", 0);
  x.new_members = NumList<uint32_t>(j, "new_members");
  x.new_drives = NumList<uint32_t>(j, "new_drives");
  x.reported_tenth = Num<int>(j, "reported_tenth", 0);
  // start_time is counted in seconds, so it must stay below 86400.
  if (x.start_time >= 86400) throw ConfigError("a job's start time is beyond one day");
  if (x.done < 0 || x.duration < 0) throw ConfigError("a job's progress is negative");
  if (x.new_members.size() > api::job_param::kMaxNewMembers) throw ConfigError("too many new members");
  return x;
}

// The object's presence alone marks the cache as present. An array with no "cache" key keeps the
// Array default.
CacheSettings CacheFromJson(const json& j) {
  CacheSettings cs;
  cs.present = true;
  cs.assigned_blocks = Num<uint32_t>(j, "assigned_blocks", 0);
  cs.block_size = Num<uint8_t>(j, "block_size", 8);
  cs.look_ahead = Num<uint8_t>(j, "look_ahead", 16);
  cs.demand = Num<uint8_t>(j, "demand", 0);
  cs.write_back = Num<uint8_t>(j, "write_back", 16);
  cs.write_through = Num<uint8_t>(j, "write_through", 16);
  cs.enabled = Flag(j, "enabled", true);
  cs.write_back_mode = Flag(j, "write_back_mode", false);
  return cs;
}

// Index bookkeeping: indexes given in the file are kept; the others are handed out
// after the largest, in file order.
class Indexer {
 public:
  // Returns 0 when the key is absent, and 0 means "Assign later". Indexes 0 and 1 are refused. One
  // set covers every kind of component, so an adapter and a device cannot share an index.
  uint32_t Take(const json& j, const char* key) {
    if (!j.contains(key)) return 0;
    uint32_t i = Num<uint32_t>(j, key, 0);
    if (i < 2) throw ConfigError(std::string("\"") + key + "\" must be 2 or more (1 is the server)");
    if (!used_.insert(i).second) throw ConfigError("index " + std::to_string(i) + " is used twice");
    return i;
  }
  // A nonzero slot is left alone. Parse calls this only after every Take and Claim, so each index
  // handed out lies above all those the file gave. For example, given 2, 5 and 9, the first Assign
  // yields 10 and the next yields 11.
  void Assign(uint32_t* slot) {
    if (*slot) return;
    next_ = std::max<uint32_t>(next_, used_.empty() ? 2 : *used_.rbegin() + 1);
    while (used_.count(next_)) ++next_;
    *slot = next_;
    used_.insert(next_);
  }
  // An index given elsewhere than in a component's own object.
  void Claim(uint32_t i) {
    if (i < 2 || !used_.insert(i).second) throw ConfigError("index " + std::to_string(i) + " is used twice");
  }
  // Returns 1 when nothing is used, so next_index comes out as at least 2.
  uint32_t Largest() const { return used_.empty() ? 1 : *used_.rbegin(); }

 private:
  std::set<uint32_t> used_;
  uint32_t next_ = 2;
};

void Check(bool ok, const std::string& what) {
  if (!ok) throw ConfigError(what);
}

// Works in two passes. The first reads every object in file order and takes only the indexes the
// file gives. Parent links (channel to adapter, device and enclosure to channel) hold the parent's
// vector position with the top bit set, because the parent's index may not be known yet. The
// second pass assigns the missing indexes, swaps positions for indexes, and checks the
// cross-references.
Model Parse(const json& doc, std::vector<std::string>* notes) {
  if (!doc.is_object()) throw ConfigError("the configuration must be a JSON object");
  Model m;
  Indexer ix;
  // value() returns a copy; a missing "system" becomes an empty object, so every default applies.
  const json sys = doc.value("system", json::object());
  // The default name is used only when the key is absent; an empty string given in the file stays
  // empty.
  m.system.name = sys.contains("name") ? FittingInEvents(sys, "name", c::server::kNameSize - 1, "the system", notes)
                                        : std::string("server");
  m.system.os_code = Num<uint8_t>(sys, "os_code", c::kOsWindowsNt);
  m.system.version_major = Num<uint16_t>(sys, "version_major", 4);
  m.system.version_minor = Num<uint16_t>(sys, "version_minor", 1);
  const json st = doc.value("state", json::object());
  m.next_job = Num<uint32_t>(st, "next_job", 1);
  m.next_log_seq = Num<uint32_t>(st, "next_log_seq", 1);
  m.next_event = Num<uint32_t>(st, "next_event", 1);
  m.config_stamp = Num<uint32_t>(st, "config_stamp", 0);
  m.log_identity = Num<uint32_t>(st, "log_identity", 0);
  m.clock_offset = Num<double>(st, "clock_offset", 0);
  Check(m.clock_offset >= 0 && m.clock_offset <= UINT32_MAX, "\"clock_offset\" is out of range");
  // The stored value is only a floor; the end of Parse raises it past the largest index in use.
  uint32_t stored_next_index = Num<uint32_t>(st, "next_index", 2);
  // Only the names in kJobNames are read, and any other key is ignored. A zero or absent duration
  // leaves that kind out of job_seconds.
  if (doc.contains("job_seconds")) {
    const json& js = doc.at("job_seconds");
    for (const auto& [name, kind] : kJobNames) {
      double v = Num<double>(js, name, 0);
      if (v < 0) throw ConfigError("a job duration is negative");
      if (v > 0) m.job_seconds[kind] = v;
    }
  }

  // Physical tree.
  uint32_t group_number = 0;
  for (const auto& ja : List(doc, "adapters")) {
    Adapter a;
    a.index = ix.Take(ja, "index");
    a.group_index = ix.Take(ja, "group_index");
    a.pool_index = ix.Take(ja, "pool_index");
    // The counter advances for every adapter, even one that gives its own number. The default is
    // therefore the adapter's position counted from 1.
    a.group_number = Num<uint32_t>(ja, "group_number", ++group_number);
    a.model = FittingInEvents(ja, "model", c::adapter::kModelSize - 1, "an adapter", notes);
    a.family = Num<uint8_t>(ja, "family", c::kFamilyOsprey);
    const std::string adapter = "adapter \"" + a.model + "\"";
    a.driver_text = Fitting(ja, "driver_text", c::adapter::kDriverTextSize - 1, adapter, notes);
    a.serial = Fitting(ja, "serial", c::adapter::kSerialSize, adapter, notes);
    a.pair_serial = Fitting(ja, "pair_serial", c::adapter::kSerialSize, adapter, notes);
    a.ident_text = Fitting(ja, "ident_text", c::adapter::kIdentTextSize, adapter, notes);
    a.firmware_major = Num<uint16_t>(ja, "firmware_major", 1);
    a.firmware_minor = Num<uint16_t>(ja, "firmware_minor", 0);
    a.pci_bus = Num<uint8_t>(ja, "pci_bus", c::adapter::kNoPciBus);
    a.irq = Num<uint8_t>(ja, "irq", 0);
    a.bus_kind = Num<uint16_t>(ja, "bus_kind", c::adapter::kBusPci);
    a.flags = Num<uint32_t>(ja, "flags", 0);
    a.flags2 = Num<uint32_t>(ja, "flags2", 0);
    a.raid_levels = Num<uint32_t>(ja, "raid_levels", 0);
    a.migration = Num<uint32_t>(ja, "migration", 0);
    a.total_cache_kb = Num<uint32_t>(ja, "total_cache_kb", 0);
    a.max_pause_units = Num<uint8_t>(ja, "max_pause_units", 0);
    a.max_arrays_per_model = Num<uint8_t>(ja, "max_arrays_per_model", 0);
    a.max_dedicated_spares = Num<uint8_t>(ja, "max_dedicated_spares", 0);
    a.max_arrays_per_drive = Num<uint8_t>(ja, "max_arrays_per_drive", 0);
    a.max_drives_per_array = Num<uint8_t>(ja, "max_drives_per_array", 0);
    a.max_arrays_per_board = Num<uint8_t>(ja, "max_arrays_per_board", 0);
    a.max_pool_spares = Num<uint8_t>(ja, "max_pool_spares", 0);
    a.max_devices_per_channel_plus1 = Num<uint8_t>(ja, "max_devices_per_channel_plus1", 0);
    a.min_stripe_kb = Num<uint16_t>(ja, "min_stripe_kb", 0);
    a.max_stripe_kb = Num<uint16_t>(ja, "max_stripe_kb", 0);
    a.max_raid0 = Num<uint8_t>(ja, "max_raid0", 0);
    a.max_raid3 = Num<uint8_t>(ja, "max_raid3", 0);
    a.max_raid4 = Num<uint8_t>(ja, "max_raid4", 0);
    a.max_raid5 = Num<uint8_t>(ja, "max_raid5", 0);
    a.max_raid01 = Num<uint8_t>(ja, "max_raid01", 0);
    a.max_volume_set = Num<uint8_t>(ja, "max_volume_set", 0);
    a.cache_mode = Num<uint8_t>(ja, "cache_mode", c::kCacheFavorAfa);
    a.lun_count = Num<uint8_t>(ja, "lun_count", 8);
    a.down = Flag(ja, "down", false);
    // Only cache modes in the range from kCacheFavorAfa to kCacheMix are taken.
    Check(a.cache_mode >= c::kCacheFavorAfa && a.cache_mode <= c::kCacheMix, "bad cache mode");
    // Without a "battery" object, the adapter keeps its default battery; inside the object,
    // "present" defaults to true.
    if (ja.contains("battery")) {
      const json& jb = ja.at("battery");
      a.battery.present = Flag(jb, "present", true);
      a.battery.state = Num<uint8_t>(jb, "state", c::kBatteryGood);
      a.battery.percent = Num<uint8_t>(jb, "percent", 100);
      a.battery.centivolts = Num<uint32_t>(jb, "centivolts", 0);
    }
    for (const auto& jc : List(ja, "channels")) {
      Channel ch;
      ch.index = ix.Take(jc, "index");
      ch.number = Num<uint8_t>(jc, "number", 0);
      ch.max_devices = Num<uint32_t>(jc, "max_devices", 15);
      ch.bus_width = Num<uint16_t>(jc, "bus_width", 16);
      ch.paused = Flag(jc, "paused", false);
      ch.pause_left = Num<double>(jc, "pause_left", 0);
      for (const auto& jd : List(jc, "devices")) {
        Device d;
        d.index = ix.Take(jd, "index");
        d.scsi_id = Num<uint16_t>(jd, "scsi_id", 0);
        d.lun = Num<uint8_t>(jd, "lun", 0);
        d.type = Num<uint16_t>(jd, "type", c::kPeriphDisk);
        const std::string device = "a device on adapter \"" + a.model + "\"";
        d.vendor = Fitting(jd, "vendor", c::device::kVendorSize - 1, device, notes);
        d.product = Fitting(jd, "product", c::device::kProductSize - 1, device, notes);
        d.revision = Fitting(jd, "revision", c::device::kRevisionSize - 1, device, notes);
        d.capacity_blocks = Num<uint32_t>(jd, "capacity_blocks", 0);
        d.state = Num<uint32_t>(jd, "state", c::kDeviceOk);
        d.smart_supported = Flag(jd, "smart_supported", false);
        d.smart_enabled = Flag(jd, "smart_enabled", false);
        d.smart_state = Num<uint8_t>(jd, "smart_state", c::kSmartOk);
        d.hot_plug = Flag(jd, "hot_plug", false);
        d.transfer_rate = Num<uint8_t>(jd, "transfer_rate", 40);
        // A device's bus width defaults to that of its channel.
        d.bus_width = Num<uint16_t>(jd, "bus_width", ch.bus_width);
        d.partitions = Num<uint32_t>(jd, "partitions", 0);
        d.paused = Flag(jd, "paused", false);
        d.pause_left = Num<double>(jd, "pause_left", 0);
        d.reconstruct_target = Flag(jd, "reconstruct_target", false);
        Check(d.state <= c::kDeviceGood, "bad device state");
        d.channel = 0;  // set below, once the channel has its index
        m.devices.push_back(d);
        // The current channel is pushed only after its devices and enclosures, so
        // m.channels.size() is the position it will take. For example, on the first channel this
        // stores 0x80000000, which the second pass masks back to 0, giving m.channels[0].index.
        m.devices.back().channel = static_cast<uint32_t>(m.channels.size()) | 0x80000000u;
      }
      for (const auto& je : List(jc, "enclosures")) {
        Enclosure e;
        e.index = ix.Take(je, "index");
        e.scsi_id = Num<uint8_t>(je, "scsi_id", 0);
        e.lun = Num<uint8_t>(je, "lun", 0);
        e.name = FittingInEvents(je, "name", c::enclosure::kNameSize - 1, "an enclosure", notes);
        const std::string owner = "enclosure \"" + e.name + "\"";
        e.vendor = Fitting(je, "vendor", c::enclosure::kVendorSize, owner, notes);
        e.product = Fitting(je, "product", c::enclosure::kProductSize, owner, notes);
        e.revision = Fitting(je, "revision", c::enclosure::kRevisionSize, owner, notes);
        e.serial = Fitting(je, "serial", c::enclosure::kSerialSize, owner, notes);
        e.diagnostics = Fitting(je, "diagnostics", c::enclosure::kDiagnosticsSize - 1, owner, notes);
        e.fans = NumList<uint8_t>(je, "fans");
        e.supplies = NumList<uint8_t>(je, "power_supplies");
        e.slots = NumList<uint8_t>(je, "slots");
        e.door_present = Flag(je, "door_present", false);
        e.door = Num<uint8_t>(je, "door", c::kDoorLocked);
        e.speaker = Flag(je, "speaker", false);
        e.temperatures_f = NumList<int>(je, "temperatures_f");
        // Without "nominal_f", the nominal temperatures are the current readings.
        e.nominal_f = je.contains("nominal_f") ? NumList<int>(je, "nominal_f") : e.temperatures_f;
        e.alerts = Num<uint16_t>(je, "alerts", 0);
        e.power_on_minutes = Num<uint32_t>(je, "power_on_minutes", 0);
        e.power_on_cycles = Num<uint32_t>(je, "power_on_cycles", 0);
        e.bus_width = Num<uint16_t>(je, "bus_width", 8);
        e.responding = Flag(je, "responding", true);
        // These must follow the reading of fans and supplies, whose counts bound the unit numbers.
        e.fans_before_alarm = UnitStates(je, "fans_before_alarm", e.fans.size());
        e.supplies_before_alarm = UnitStates(je, "power_supplies_before_alarm", e.supplies.size());
        // A file that does not say has had no alarm: its alerts and door are configured.
        e.alarm_alerts = Num<uint16_t>(je, "alarm_alerts", 0);
        e.door_alarmed = Flag(je, "door_alarmed", false);
        // Each count must fit a byte, and MakeEnclosureLayout must accept the four counts.
        // Otherwise the enclosure's status would not fit its record.
        Check(e.fans.size() <= 255 && e.supplies.size() <= 255 && e.slots.size() <= 255 &&
                  e.temperatures_f.size() <= 255 &&
                  c::MakeEnclosureLayout(e.fans.size(), e.supplies.size(), e.slots.size(),
                                         e.temperatures_f.size()),
              "enclosure \"" + e.name + "\" reports more than a record holds");
        // Every reading must lie between -138 and 117 inclusive.
        for (int t : e.temperatures_f) Check(t >= -138 && t <= 117, "a temperature is out of range");
        m.enclosures.push_back(e);
        m.enclosures.back().channel = static_cast<uint32_t>(m.channels.size()) | 0x80000000u;
      }
      // As with channels, the adapter is pushed after its channels, so this size is its future
      // position.
      ch.adapter = static_cast<uint32_t>(m.adapters.size()) | 0x80000000u;
      m.channels.push_back(ch);
    }
    m.adapters.push_back(a);
  }

  // Logical configuration.
  for (const auto& jr : List(doc, "arrays")) {
    Array a;
    a.index = ix.Take(jr, "index");
    // 0 means the adapter is taken from the first member's channel in the second pass.
    a.adapter = Num<uint32_t>(jr, "adapter", 0);
    a.name = Text(jr, "name");
    // Unlike the description, an over-long array name is refused rather than noted.
    Check(a.name.size() < c::array::kNameSize, "array name \"" + a.name + "\" is too long");
    a.description = Fitting(jr, "description", c::array::kDescriptionSize - 1, "array \"" + a.name + "\"", notes);
    a.raid_type = Num<uint32_t>(jr, "raid_type", c::kRaid5);
    Check(c::RaidLevelBitOf(a.raid_type) != 0, "array \"" + a.name + "\" has an unknown RAID type");
    for (const auto& jm : List(jr, "members")) {
      Member mem;
      // A member is either a bare device index, or an object with "device" and an optional "drive"
      // index for its own component.
      if (jm.is_number()) {
        json wrap = {{"v", jm}};
        mem.device = Num<uint32_t>(wrap, "v", 0);
      } else {
        mem.device = Num<uint32_t>(jm, "device", 0);
        mem.drive = ix.Take(jm, "drive");
      }
      a.members.push_back(mem);
    }
    Check(!a.members.empty() && a.members.size() <= api::create_request::kMaxElements,
          "array \"" + a.name + "\" has no members or too many");
    // 0 means the smallest member's capacity. A value above that is lowered to it further down.
    a.member_blocks = Num<uint32_t>(jr, "member_blocks", 0);
    a.stripe_kb = Num<uint32_t>(jr, "stripe_kb", 64);
    a.lun = Num<uint8_t>(jr, "lun", 0);
    a.paused = Flag(jr, "paused", false);
    a.pause_left = Num<double>(jr, "pause_left", 0);
    a.unsafe_shutdown = Flag(jr, "unsafe_shutdown", false);
    a.initializing = Flag(jr, "initializing", false);
    a.created = Num<uint32_t>(jr, "created", 0);
    a.last_verify = Num<uint32_t>(jr, "last_verify", 0);
    a.last_reconstruct = Num<uint32_t>(jr, "last_reconstruct", 0);
    a.partitions = Num<uint32_t>(jr, "partitions", 0);
    if (jr.contains("cache")) a.cache = CacheFromJson(jr.at("cache"));
    m.arrays.push_back(a);
  }
  for (const auto& js : List(doc, "spares")) {
    Spare s;
    s.index = ix.Take(js, "index");
    s.device = Num<uint32_t>(js, "device", 0);
    s.array = Num<uint32_t>(js, "array", 0);
    m.spares.push_back(s);
  }
  for (const auto& jj : List(doc, "jobs")) {
    m.jobs.push_back(JobFromJson(jj));
    Job& j = m.jobs.back();
    // An expansion's new drives keep their components; a file without them gets new ones.
    if (j.kind != api::kJobExpand || j.new_drives.size() != j.new_members.size()) j.new_drives.clear();
    // Claimed during the first pass so that no Assign can hand these numbers out again.
    for (uint32_t d : j.new_drives) ix.Claim(d);
  }
  for (const auto& jl : List(doc, "server_log")) m.server_log.push_back(RecordFromJson(jl));

  // Hand out the missing indexes, then resolve the positions recorded above.
  for (auto& a : m.adapters) {
    ix.Assign(&a.index);
    ix.Assign(&a.group_index);
    ix.Assign(&a.pool_index);
  }
  for (auto& ch : m.channels) {
    ix.Assign(&ch.index);
    // Masking drops the top bit and leaves the position recorded in the first pass.
    ch.adapter = m.adapters[ch.adapter & 0x7fffffffu].index;
  }
  for (auto& d : m.devices) {
    ix.Assign(&d.index);
    d.channel = m.channels[d.channel & 0x7fffffffu].index;
  }
  for (auto& e : m.enclosures) {
    ix.Assign(&e.index);
    e.channel = m.channels[e.channel & 0x7fffffffu].index;
  }
  // A linear search; it is null when no device has the index.
  auto device = [&](uint32_t index) -> Device* {
    for (auto& d : m.devices)
      if (d.index == index) return &d;
    return nullptr;
  };
  auto adapter_of = [&](const Device& d) -> uint32_t {
    for (const auto& ch : m.channels)
      if (ch.index == d.channel) return ch.adapter;
    return 0;
  };
  // One set serves both arrays and spares, so a disk can belong to only one of them.
  std::set<uint32_t> used_devices;
  for (auto& a : m.arrays) {
    ix.Assign(&a.index);
    uint32_t min_blocks = UINT32_MAX;
    for (auto& mem : a.members) {
      ix.Assign(&mem.drive);
      Device* d = device(mem.device);
      Check(d && d->type == c::kPeriphDisk, "array \"" + a.name + "\" names a member that is no disk");
      Check(used_devices.insert(mem.device).second, "a disk belongs to two arrays or spares");
      // The first member fixes the adapter when the file gave none; every later member must sit on
      // the same one.
      if (!a.adapter) a.adapter = adapter_of(*d);
      Check(adapter_of(*d) == a.adapter, "array \"" + a.name + "\" spans adapters");
      min_blocks = std::min(min_blocks, d->capacity_blocks);
    }
    // For example, members of 1000 and 800 blocks with "member_blocks" 900 give 800, and 0 gives
    // 800 as well.
    if (!a.member_blocks || a.member_blocks > min_blocks) a.member_blocks = min_blocks;
  }
  for (auto& s : m.spares) {
    ix.Assign(&s.index);
    Device* d = device(s.device);
    Check(d && d->type == c::kPeriphDisk, "a spare names a device that is no disk");
    Check(used_devices.insert(s.device).second, "a disk belongs to two arrays or spares");
    // A spare whose array is 0 is not checked against the arrays.
    if (s.array) {
      bool found = false;
      for (const auto& a : m.arrays) found = found || a.index == s.array;
      Check(found, "a spare is dedicated to an unknown array");
    }
  }
  // A missing seq follows the one before it, and seqs must rise strictly. For example, 0, 0, 5
  // become 1, 2, 5. A missing number copies the seq.
  uint32_t max_seq = 0;
  for (auto& r : m.server_log) {
    if (!r.seq) r.seq = max_seq + 1;
    Check(r.seq > max_seq, "server log records must be in order");
    max_seq = r.seq;
    if (!r.number) r.number = r.seq;
  }
  // The stored next_log_seq is raised past the largest seq, so new records never reuse one.
  m.next_log_seq = std::max(m.next_log_seq, max_seq + 1);
  uint32_t max_job = 0;
  std::set<uint32_t> job_numbers;
  for (auto& j : m.jobs) {
    // A missing number continues from whichever is larger: next_job, or one past the largest
    // number seen so far. For example, with next_job 1 and numbers 0, 7, 0, the jobs get 1, 7, 8.
    if (!j.number) j.number = std::max(m.next_job, max_job + 1);
    Check(job_numbers.insert(j.number).second, "a job number is used twice");
    max_job = std::max(max_job, j.number);
    // Only waiting or running jobs are kept.
    Check(j.state == api::kJobWaiting || j.state == api::kJobRunning,
          "a job that is kept must be waiting or running");
    if (j.kind == api::kJobExpand && j.new_drives.empty()) {
      // One fresh drive index is assigned per new member. These come after every component index.
      j.new_drives.assign(j.new_members.size(), 0);
      for (uint32_t& d : j.new_drives) ix.Assign(&d);
    }
    // A test-spares job needs no target. A battery recondition must name an adapter, and every
    // other kind must name an array.
    bool target_found = j.kind == api::kJobTestSpares;
    if (j.kind == api::kJobBatteryRecondition) {
      for (const auto& a : m.adapters) target_found = target_found || a.index == j.target;
    } else {
      for (const auto& a : m.arrays) target_found = target_found || a.index == j.target;
    }
    Check(target_found, "job " + std::to_string(j.number) + " names an unknown target");
    // A kept expansion passes what a new request must, or its end would write a
    // configuration that is refused here.
    if (j.kind == api::kJobExpand) {
      const Array* target = FindBy(m.arrays, &Array::index, j.target);
      Check(target != nullptr, "job " + std::to_string(j.number) + " expands no array");
      std::string why;
      ExpansionCheck check{j.new_type, &j.new_members, &j};
      check.need_healthy = true;
      // need_healthy makes the kept expansion meet the same check that CheckExpansion applies with
      // need_healthy set.
      const uint32_t refused = CheckExpansion(m, *target, check, &why);
      Check(refused == api::kStatusOk, "job " + std::to_string(j.number) + " (an expansion): " + why);
    }
  }
  m.next_job = std::max(m.next_job, max_job + 1);
  // The stored next_index is kept only when it lies above every index in use.
  m.next_index = std::max(stored_next_index, ix.Largest() + 1);
  return m;
}

}  // namespace

// Any exception from parsing, including JSON type errors, becomes nullopt, with its text in *error
// when `error` is not null.
std::optional<Model> ModelFromJson(const json& doc, std::string* error, std::vector<std::string>* notes) {
  try {
    return Parse(doc, notes);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

// Only the object check and the field types are applied here; seq and number stay as read, zero
// included.
std::optional<LogRecord> LogRecordFromJson(const json& j, std::string* error) {
  try {
    if (!j.is_object()) throw ConfigError("a server-log record must be a JSON object");
    return RecordFromJson(j);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

std::optional<Model> LoadModel(const std::filesystem::path& path, std::string* error,
                               std::vector<std::string>* notes) {
  // Only a regular file of a sane size is a configuration: a folder, a pipe or a
  // device under the name is refused with its reason rather than read.
  constexpr size_t kConfigMax = 16 << 20;
  std::string text;
  // A symbolic link gets its own message; any other error code is reported through strerror.
  if (const int e = platform::ReadWholeFileNotLink(path, kConfigMax, &text); e != 0) {
    if (error) {
      *error = "cannot read " + path.string() + ": " +
               (e == ELOOP ? "it is a symbolic link, not a configuration" : std::strerror(e));
    }
    return std::nullopt;
  }
  // Parsed without exceptions: malformed text comes back as a discarded value instead of throwing.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    if (error) *error = path.string() + " is not valid JSON";
    return std::nullopt;
  }
  return ModelFromJson(doc, error, notes);
}

}  // namespace vmr::arraysvc
