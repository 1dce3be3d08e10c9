// The simulated controller's data: what arraysvc keeps about adapters, channels,
// devices, enclosures, arrays, spares, jobs and the server log. Plain values; the
// Controller (controller.h) owns one Model, and only it and its parts change it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vmr::arraysvc {

struct Battery {
  bool present = false;
  uint8_t state = 0;  // api::BatteryState
  uint8_t percent = 0;
  uint32_t centivolts = 0;
};

struct Adapter {
  uint32_t index = 0;
  uint32_t group_index = 0;  // its array group (logical)
  uint32_t pool_index = 0;   // its spare pool (logical)
  uint32_t group_number = 0;
  std::string model;
  uint8_t family = 0;
  std::string driver_text;
  std::string serial;
  std::string pair_serial;
  std::string ident_text;
  uint16_t firmware_major = 0;
  uint16_t firmware_minor = 0;
  uint8_t pci_bus = 255;
  uint8_t irq = 0;
  uint16_t bus_kind = 0;
  uint32_t flags = 0;
  uint32_t flags2 = 0;
  uint32_t raid_levels = 0;
  uint32_t migration = 0;
  uint32_t total_cache_kb = 0;
  uint8_t max_pause_units = 0;
  uint8_t max_arrays_per_model = 0;
  uint8_t max_dedicated_spares = 0;
  uint8_t max_arrays_per_drive = 0;
  uint8_t max_drives_per_array = 0;
  uint8_t max_arrays_per_board = 0;
  uint8_t max_pool_spares = 0;
  uint8_t max_devices_per_channel_plus1 = 0;
  uint16_t min_stripe_kb = 0;
  uint16_t max_stripe_kb = 0;
  uint8_t max_raid0 = 0, max_raid3 = 0, max_raid4 = 0, max_raid5 = 0, max_raid01 = 0,
          max_volume_set = 0;
  uint8_t cache_mode = 1;
  uint8_t lun_count = 8;
  Battery battery;
  bool down = false;
};

struct Channel {
  uint32_t index = 0;
  uint32_t adapter = 0;
  uint8_t number = 0;
  uint32_t max_devices = 15;
  uint16_t bus_width = 16;
  bool paused = false;
  double pause_left = 0;  // seconds; 0 with paused = until resumed
};

struct Device {
  uint32_t index = 0;
  uint32_t channel = 0;
  uint16_t scsi_id = 0;
  uint8_t lun = 0;
  uint16_t type = 0;  // api::PeripheralType
  std::string vendor, product, revision;
  uint32_t capacity_blocks = 0;
  uint32_t state = 1;  // api::DeviceState
  bool smart_supported = false;
  bool smart_enabled = false;
  uint8_t smart_state = 0;
  bool hot_plug = false;
  uint8_t transfer_rate = 40;
  uint16_t bus_width = 16;
  uint32_t partitions = 0;  // api::PartitionBit
  bool paused = false;
  double pause_left = 0;
  bool reconstruct_target = false;
  bool blinking = false;
};

struct Enclosure {
  uint32_t index = 0;
  uint32_t channel = 0;
  uint8_t scsi_id = 0;
  uint8_t lun = 0;
  std::string name, vendor, product, revision, serial, diagnostics;
  std::vector<uint8_t> fans;      // raw status bytes
  std::vector<uint8_t> supplies;  // raw status bytes
  std::vector<uint8_t> slots;     // raw status bytes
  bool door_present = false;
  uint8_t door = 0;  // raw door byte
  bool speaker = false;
  std::vector<int> temperatures_f;  // degrees Fahrenheit
  std::vector<int> nominal_f;       // what enclosure-clear restores
  // The state a fan or supply (numbered from 1) had before an alarm failed it, which
  // enclosure-clear gives back.
  std::map<uint32_t, uint8_t> fans_before_alarm, supplies_before_alarm;
  uint16_t alerts = 0;
  // What alarms did beyond that, which enclosure-clear undoes and nothing else: the
  // alert bits they set (a bit set before stays), and whether one unlocked the door.
  uint16_t alarm_alerts = 0;
  bool door_alarmed = false;
  uint32_t power_on_minutes = 0;
  uint32_t power_on_cycles = 0;
  uint16_t bus_width = 8;
  bool responding = true;
};

struct CacheSettings {
  bool present = false;
  uint32_t assigned_blocks = 0;
  uint8_t block_size = 8;
  uint8_t look_ahead = 16;
  uint8_t demand = 0;
  uint8_t write_back = 16;
  uint8_t write_through = 16;
  bool enabled = false;
  bool write_back_mode = false;
};

struct Member {
  uint32_t device = 0;
  uint32_t drive = 0;  // logical index of its member-drive component
};

struct Array {
  uint32_t index = 0;
  uint32_t adapter = 0;
  std::string name;
  std::string description;
  uint32_t raid_type = 0;  // api::RaidType
  std::vector<Member> members;
  uint32_t member_blocks = 0;
  uint32_t stripe_kb = 0;
  uint8_t lun = 0;
  bool paused = false;
  double pause_left = 0;
  bool unsafe_shutdown = false;
  bool initializing = false;
  uint32_t created = 0, last_verify = 0, last_reconstruct = 0;
  uint32_t partitions = 0;
  CacheSettings cache;
  bool blinking = false;
};

struct Spare {
  uint32_t index = 0;
  uint32_t device = 0;
  uint32_t array = 0;  // 0: a pool spare
};

// One argument of an event message.
struct EventArg {
  uint32_t type = 4;  // api::EventArgType
  uint32_t value = 0;
  std::string text;  // for strings
};

// What an event says, without its number, time and stamps.
struct EventSpec {
  uint16_t category = 0;
  uint16_t status = 0;
  uint8_t severity = 3;
  uint32_t logical = 0;
  uint32_t physical = 0;
  uint32_t job = 0;
  std::string file;
  uint32_t message = 0;
  std::vector<EventArg> args;
};

struct LogRecord {
  uint32_t seq = 0;     // enumeration cursor, never reused
  uint32_t number = 0;  // the event's number plus 1
  uint32_t time = 0;
  EventSpec spec;
};

struct Job {
  uint32_t number = 0;
  uint8_t kind = 0;
  uint8_t priority = 32;
  uint32_t flags = 0;
  uint8_t day = 7;
  uint32_t period = 0;
  uint32_t start_time = 0;
  uint32_t alt_minutes = 0, alt_hours = 0, alt_day = 0;
  uint32_t next_run = 0;
  uint32_t last_run = 0;
  uint8_t state = 1;  // api::JobState
  uint32_t run_start = 0;
  double done = 0;      // simulated seconds of work done in this run
  double duration = 0;  // simulated seconds a run takes
  uint32_t target = 0;  // array, adapter or 0
  uint32_t drive = 0;   // reconstruct: member drive; test spares: spare or 0
  uint8_t autofix = 0;
  uint8_t new_type = 0;
  uint16_t stripe_kb = 0;
  std::vector<uint32_t> new_members;
  // Expansion: the member-drive component of each new member. The drive is the
  // array's from the moment the expansion is accepted (as a controller reports it),
  // and keeps this component when the expansion completes.
  std::vector<uint32_t> new_drives;
  int reported_tenth = 0;  // last 10 % step announced
  uint32_t percent() const;
};

struct SystemInfo {
  std::string name = "server";
  uint8_t os_code = 4;
  uint16_t version_major = 4;
  uint16_t version_minor = 1;
};

struct Model {
  SystemInfo system;
  std::vector<Adapter> adapters;
  std::vector<Channel> channels;
  std::vector<Device> devices;
  std::vector<Enclosure> enclosures;
  std::vector<Array> arrays;
  std::vector<Spare> spares;
  std::vector<Job> jobs;      // waiting and running
  std::vector<Job> finished;  // the last few finished runs, for percent and get-job
  std::vector<LogRecord> server_log;
  std::map<uint8_t, double> job_seconds;  // duration of a run by job kind
  uint32_t next_index = 2;
  uint32_t next_job = 1;
  uint32_t next_log_seq = 1;
  uint32_t next_event = 1;  // numbering goes on across restarts of the service
  uint32_t config_stamp = 0;
  uint32_t log_identity = 0;
  // Seconds "advance" has moved the service's clock past the wall clock: kept with the
  // state, so that a restart goes on from the time its events already bear.
  double clock_offset = 0;
};

// ---- Lookups. Indexes and job numbers are unique in a model. ----

// The element of `items` whose `key` is `value`, const as `items` is; nullptr when none.
template <typename Items, typename Key>
auto FindBy(Items& items, Key key, uint32_t value) -> decltype(&*items.begin()) {
  for (auto& item : items)
    if (item.*key == value) return &item;
  return nullptr;
}

// The adapter a device hangs on, through its channel; nullptr when either is missing.
template <typename M>
auto AdapterOf(M& model, const Device& d) -> decltype(&*model.adapters.begin()) {
  auto* ch = FindBy(model.channels, &Channel::index, d.channel);
  return ch ? FindBy(model.adapters, &Adapter::index, ch->adapter) : nullptr;
}

// True when the device is a member of an array, a spare, or a drive that an
// expansion (other than `except`) is adding.
inline bool DeviceInUse(const Model& m, uint32_t device, const Job* except = nullptr) {
  for (const auto& a : m.arrays)
    for (const auto& mem : a.members)
      if (mem.device == device) return true;
  for (const auto& s : m.spares)
    if (s.device == device) return true;
  for (const auto& j : m.jobs)
    if (&j != except)
      for (uint32_t n : j.new_members)
        if (n == device) return true;
  return false;
}

}  // namespace vmr::arraysvc
