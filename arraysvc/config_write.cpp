// Writing the configuration file: the model as JSON, its text (the server log's records
// turned into text once each), and the file replaced whole.
#include "arraysvc/config_json.h"

#include <map>

#include "api/service_records.h"
#include "arraysvc/config_job_names.h"
#include "platform/atomic_file.h"

namespace vmr::arraysvc {

using nlohmann::json;

namespace {

json UnitStatesToJson(const std::map<uint32_t, uint8_t>& states) {
  json out = json::array();
  for (const auto& [unit, state] : states) out.push_back({{"unit", unit}, {"state", state}});
  return out;
}

json SpecToJson(const EventSpec& s) {
  json j = {{"category", s.category}, {"status", s.status},     {"severity", s.severity},
            {"logical", s.logical},   {"physical", s.physical}, {"job", s.job},
            {"file", s.file},         {"message", s.message}};
  json args = json::array();
  for (const auto& a : s.args) {
    if (a.type == api::kArgString)
      args.push_back({{"type", a.type}, {"text", a.text}});
    else
      args.push_back({{"type", a.type}, {"value", a.value}});
  }
  j["args"] = args;
  return j;
}

json JobToJson(const Job& x) {
  return {{"number", x.number},
          {"kind", x.kind},
          {"priority", x.priority},
          {"flags", x.flags},
          {"day", x.day},
          {"period", x.period},
          {"start_time", x.start_time},
          {"alt_minutes", x.alt_minutes},
          {"alt_hours", x.alt_hours},
          {"alt_day", x.alt_day},
          {"next_run", x.next_run},
          {"last_run", x.last_run},
          {"state", x.state},
          {"run_start", x.run_start},
          {"done", x.done},
          {"duration", x.duration},
          {"target", x.target},
          {"drive", x.drive},
          {"autofix", x.autofix},
          {"new_type", x.new_type},
          {"stripe_kb", x.stripe_kb},
          {"new_members", x.new_members},
          {"new_drives", x.new_drives},
          {"reported_tenth", x.reported_tenth}};
}

json CacheToJson(const CacheSettings& cs) {
  return {{"assigned_blocks", cs.assigned_blocks}, {"block_size", cs.block_size},
          {"look_ahead", cs.look_ahead},           {"demand", cs.demand},
          {"write_back", cs.write_back},           {"write_through", cs.write_through},
          {"enabled", cs.enabled},                 {"write_back_mode", cs.write_back_mode}};
}

}  // namespace

json LogRecordToJson(const LogRecord& r) {
  json jl = SpecToJson(r.spec);
  jl["seq"] = r.seq;
  jl["number"] = r.number;
  jl["time"] = r.time;
  return jl;
}

namespace {

// Everything but the server log.
json ModelToJsonWithoutLog(const Model& m) {
  json doc;
  doc["format"] = 1;
  doc["system"] = {{"name", m.system.name},
                   {"os_code", m.system.os_code},
                   {"version_major", m.system.version_major},
                   {"version_minor", m.system.version_minor}};
  doc["state"] = {{"next_index", m.next_index},
                  {"next_job", m.next_job},
                  {"next_log_seq", m.next_log_seq},
                  {"next_event", m.next_event},
                  {"config_stamp", m.config_stamp},
                  {"log_identity", m.log_identity},
                  {"clock_offset", m.clock_offset}};
  json js = json::object();
  for (const auto& [name, kind] : kJobNames) {
    auto it = m.job_seconds.find(kind);
    if (it != m.job_seconds.end()) js[name] = it->second;
  }
  doc["job_seconds"] = js;
  json adapters = json::array();
  for (const auto& a : m.adapters) {
    json ja = {{"index", a.index},
               {"group_index", a.group_index},
               {"pool_index", a.pool_index},
               {"group_number", a.group_number},
               {"model", a.model},
               {"family", a.family},
               {"driver_text", a.driver_text},
               {"serial", a.serial},
               {"pair_serial", a.pair_serial},
               {"ident_text", a.ident_text},
               {"firmware_major", a.firmware_major},
               {"firmware_minor", a.firmware_minor},
               {"pci_bus", a.pci_bus},
               {"irq", a.irq},
               {"bus_kind", a.bus_kind},
               {"flags", a.flags},
               {"flags2", a.flags2},
               {"raid_levels", a.raid_levels},
               {"migration", a.migration},
               {"total_cache_kb", a.total_cache_kb},
               {"max_pause_units", a.max_pause_units},
               {"max_arrays_per_model", a.max_arrays_per_model},
               {"max_dedicated_spares", a.max_dedicated_spares},
               {"max_arrays_per_drive", a.max_arrays_per_drive},
               {"max_drives_per_array", a.max_drives_per_array},
               {"max_arrays_per_board", a.max_arrays_per_board},
               {"max_pool_spares", a.max_pool_spares},
               {"max_devices_per_channel_plus1", a.max_devices_per_channel_plus1},
               {"min_stripe_kb", a.min_stripe_kb},
               {"max_stripe_kb", a.max_stripe_kb},
               {"max_raid0", a.max_raid0},
               {"max_raid3", a.max_raid3},
               {"max_raid4", a.max_raid4},
               {"max_raid5", a.max_raid5},
               {"max_raid01", a.max_raid01},
               {"max_volume_set", a.max_volume_set},
               {"cache_mode", a.cache_mode},
               {"lun_count", a.lun_count},
               {"down", a.down}};
    if (a.battery.present)
      ja["battery"] = {{"present", true},
                       {"state", a.battery.state},
                       {"percent", a.battery.percent},
                       {"centivolts", a.battery.centivolts}};
    json channels = json::array();
    for (const auto& ch : m.channels) {
      if (ch.adapter != a.index) continue;
      json jc = {{"index", ch.index},
                 {"number", ch.number},
                 {"max_devices", ch.max_devices},
                 {"bus_width", ch.bus_width},
                 {"paused", ch.paused},
                 {"pause_left", ch.pause_left}};
      json devices = json::array();
      for (const auto& d : m.devices) {
        if (d.channel != ch.index) continue;
        devices.push_back({{"index", d.index},
                           {"scsi_id", d.scsi_id},
                           {"lun", d.lun},
                           {"type", d.type},
                           {"vendor", d.vendor},
                           {"product", d.product},
                           {"revision", d.revision},
                           {"capacity_blocks", d.capacity_blocks},
                           {"state", d.state},
                           {"smart_supported", d.smart_supported},
                           {"smart_enabled", d.smart_enabled},
                           {"smart_state", d.smart_state},
                           {"hot_plug", d.hot_plug},
                           {"transfer_rate", d.transfer_rate},
                           {"bus_width", d.bus_width},
                           {"partitions", d.partitions},
                           {"paused", d.paused},
                           {"pause_left", d.pause_left},
                           {"reconstruct_target", d.reconstruct_target}});
      }
      jc["devices"] = devices;
      json enclosures = json::array();
      for (const auto& e : m.enclosures) {
        if (e.channel != ch.index) continue;
        enclosures.push_back({{"index", e.index},
                              {"scsi_id", e.scsi_id},
                              {"lun", e.lun},
                              {"name", e.name},
                              {"vendor", e.vendor},
                              {"product", e.product},
                              {"revision", e.revision},
                              {"serial", e.serial},
                              {"diagnostics", e.diagnostics},
                              {"fans", e.fans},
                              {"power_supplies", e.supplies},
                              {"slots", e.slots},
                              {"door_present", e.door_present},
                              {"door", e.door},
                              {"speaker", e.speaker},
                              {"temperatures_f", e.temperatures_f},
                              {"nominal_f", e.nominal_f},
                              {"alerts", e.alerts},
                              {"power_on_minutes", e.power_on_minutes},
                              {"power_on_cycles", e.power_on_cycles},
                              {"bus_width", e.bus_width},
                              {"responding", e.responding}});
      if (!e.fans_before_alarm.empty()) enclosures.back()["fans_before_alarm"] = UnitStatesToJson(e.fans_before_alarm);
      if (!e.supplies_before_alarm.empty())
        enclosures.back()["power_supplies_before_alarm"] = UnitStatesToJson(e.supplies_before_alarm);
      enclosures.back()["alarm_alerts"] = e.alarm_alerts;
      enclosures.back()["door_alarmed"] = e.door_alarmed;
      }
      jc["enclosures"] = enclosures;
      channels.push_back(jc);
    }
    ja["channels"] = channels;
    adapters.push_back(ja);
  }
  doc["adapters"] = adapters;
  json arrays = json::array();
  for (const auto& a : m.arrays) {
    json members = json::array();
    for (const auto& mem : a.members) members.push_back({{"device", mem.device}, {"drive", mem.drive}});
    json ja = {{"index", a.index},
               {"adapter", a.adapter},
               {"name", a.name},
               {"description", a.description},
               {"raid_type", a.raid_type},
               {"members", members},
               {"member_blocks", a.member_blocks},
               {"stripe_kb", a.stripe_kb},
               {"lun", a.lun},
               {"paused", a.paused},
               {"pause_left", a.pause_left},
               {"unsafe_shutdown", a.unsafe_shutdown},
               {"initializing", a.initializing},
               {"created", a.created},
               {"last_verify", a.last_verify},
               {"last_reconstruct", a.last_reconstruct},
               {"partitions", a.partitions}};
    if (a.cache.present) ja["cache"] = CacheToJson(a.cache);
    arrays.push_back(ja);
  }
  doc["arrays"] = arrays;
  json spares = json::array();
  for (const auto& s : m.spares)
    spares.push_back({{"index", s.index}, {"device", s.device}, {"array", s.array}});
  doc["spares"] = spares;
  json jobs = json::array();
  for (const auto& j : m.jobs) jobs.push_back(JobToJson(j));
  doc["jobs"] = jobs;
  return doc;
}

}  // namespace

json ModelToJson(const Model& m) {
  json doc = ModelToJsonWithoutLog(m);
  json log = json::array();
  for (const auto& r : m.server_log) log.push_back(LogRecordToJson(r));
  doc["server_log"] = log;
  return doc;
}

std::string ModelText(const Model& model, LogTextCache* cache) {
  // The log's place in the document is held by a marker no value can spell: a
  // string's quotes inside another string are escaped.
  json doc = ModelToJsonWithoutLog(model);
  doc["server_log"] = "\x01server_log\x01";
  std::string text = doc.dump(2);
  const std::string marker = "\"server_log\": \"\\u0001server_log\\u0001\"";
  const size_t at = text.find(marker);
  if (at == std::string::npos) return ModelText(model);
  std::string log = "\"server_log\": [";
  std::map<LogTextCache::Key, std::string> kept;
  for (const LogRecord& r : model.server_log) {
    const LogTextCache::Key key{r.seq, r.number, r.time};
    auto found = cache->texts_.find(key);
    std::string record = found != cache->texts_.end() ? std::move(found->second)
                                                      : LogRecordToJson(r).dump();
    log += kept.empty() ? "\n    " : ",\n    ";
    log += record;
    kept.emplace(key, std::move(record));
  }
  log += kept.empty() ? "]" : "\n  ]";
  cache->texts_ = std::move(kept);
  text.replace(at, marker.size(), log);
  return text + "\n";
}

std::string ModelText(const Model& model) { return ModelToJson(model).dump(2) + "\n"; }

bool SaveModel(const std::filesystem::path& path, const Model& model) {
  return platform::WriteFileAtomically(path, ModelText(model), 0644);
}

}  // namespace vmr::arraysvc
