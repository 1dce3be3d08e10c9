// The large configuration of the console benchmarks: 8 adapters, 32 channels, 480
// disks and 60 arrays of 7 members, built from the records of the shipped
// configuration as templates (its arrays, spares and jobs replaced).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vmr::bench {

using nlohmann::json;

inline constexpr int kAdapters = 8;
inline constexpr int kChannelsPerAdapter = 4;
inline constexpr int kDisksPerChannel = 15;
inline constexpr int kArrays = 60;
inline constexpr int kMembers = 7;

// The shipped configuration with its adapters, arrays, spares and jobs replaced by a
// large, regular layout built from the shipped records as templates.
inline json LargeConfiguration(const std::filesystem::path& shipped) {
  json doc = json::parse(std::ifstream(shipped));
  const json adapter_t = doc["adapters"][0];
  json channel_t = adapter_t["channels"][0];
  const json device_t = channel_t["devices"][0];
  const json array_t = doc["arrays"][0];
  channel_t["enclosures"] = json::array();
  uint32_t next = 2;
  json adapters = json::array();
  std::vector<std::vector<uint32_t>> disks(kAdapters);
  for (int a = 0; a < kAdapters; ++a) {
    json ad = adapter_t;
    ad["index"] = next++;
    ad["group_index"] = next++;
    ad["pool_index"] = next++;
    ad["group_number"] = a + 1;
    ad["pci_bus"] = a + 1;
    ad["channels"] = json::array();
    for (int c = 0; c < kChannelsPerAdapter; ++c) {
      json ch = channel_t;
      ch["index"] = next++;
      ch["number"] = c;
      ch["devices"] = json::array();
      for (int d = 0; d < kDisksPerChannel; ++d) {
        json dev = device_t;
        dev["index"] = next;
        dev["scsi_id"] = d;
        disks[a].push_back(next++);
        ch["devices"].push_back(dev);
      }
      ad["channels"].push_back(ch);
    }
    adapters.push_back(ad);
  }
  json arrays = json::array();
  for (int i = 0; i < kArrays; ++i) {
    const int a = i % kAdapters;
    const int slot = i / kAdapters;
    json ar = array_t;
    ar["index"] = next++;
    ar["name"] = "A" + std::to_string(i);
    ar["lun"] = slot;
    ar["members"] = json::array();
    for (int m = 0; m < kMembers; ++m) {
      ar["members"].push_back({{"device", disks[a][slot * kMembers + m]}, {"drive", next++}});
    }
    arrays.push_back(ar);
  }
  doc["adapters"] = adapters;
  doc["arrays"] = arrays;
  doc["spares"] = json::array();
  doc["jobs"] = json::array();
  doc["state"]["next_index"] = next;
  return doc;
}

}  // namespace vmr::bench
