#include "console/config/performance/performance_setting.h"

#include <cstring>

namespace vmr::console::config {

namespace {

// Reads up to and including the next record marker; false at the end of the file.
bool SkipToMarker(persist::RecordFile& file) {
  char window[4];
  if (!file.ReadBytes(window, sizeof window)) return false;
  while (std::memcmp(window, kRecordMarker.data(), sizeof window) != 0) {
    uint8_t next;
    if (!file.Read(next)) return false;
    std::memmove(window, window + 1, 3);
    window[3] = static_cast<char>(next);
  }
  return true;
}

}  // namespace

void RUIPerformanceSetting::SaveGuts(persist::RecordFile& file) const {
  file.WriteBytes(kRecordMarker.data(), kRecordMarker.size());
  file.Write(demand);
  file.Write(look_ahead);
  file.Write(write_back);
  file.Write(write_through);
  file.Write(predefined);
  // A name longer than the record's buffer is cut, so that the file stays readable.
  file.WriteString(std::string_view(name).substr(0, kMaxStoredName));
}

bool RUIPerformanceSetting::RestoreGuts(persist::RecordFile& file) {
  if (!SkipToMarker(file)) return false;
  uint32_t d, l, wb, wt;
  int16_t p;
  std::string n;
  if (!file.Read(d) || !file.Read(l) || !file.Read(wb) || !file.Read(wt) || !file.Read(p) ||
      !file.ReadString(n, kMaxStoredName)) {
    return false;
  }
  demand = d;
  look_ahead = l;
  write_back = wb;
  write_through = wt;
  predefined = p;
  name = std::move(n);
  return true;
}

}  // namespace vmr::console::config
