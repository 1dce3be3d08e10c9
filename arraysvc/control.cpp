#include "arraysvc/control.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "api/service_records.h"
#include "platform/bytes.h"

namespace vmr::arraysvc {

namespace {

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// Decimal only: "010" is ten and "0x0c" no number, as an administrator who types them
// means them (a drive's index is shown in decimal everywhere).
bool ParseU32(const std::string& s, uint32_t* out) {
  if (!AllDigits(s)) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(s.c_str(), &end, 10);
  if (errno || *end || v > 0xffffffffULL) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

std::string Answer(uint32_t status, const std::string& ok_text = "") {
  if (status != api::kStatusOk) return "error " + StatusText(status);
  return ok_text.empty() ? "ok" : "ok " + ok_text;
}

}  // namespace

std::string StatusText(uint32_t status) {
  const char* what = "failed";
  switch (status) {
    case api::kStatusNoSuchComponent: what = "no such component"; break;
    case api::kStatusBadParameter: what = "bad parameter"; break;
    case api::kStatusBusy: what = "busy"; break;
    case api::kStatusNoSuchJob: what = "no such job"; break;
    case api::kStatusBadState: what = "not in a state that allows it"; break;
    case api::kStatusNoResource: what = "no resource left"; break;
  }
  char code[16];
  std::snprintf(code, sizeof code, "0x%x", status);
  return std::string(what) + " (" + code + ")";
}

bool ParseDecimal(const std::string& text, double* out) {
  const size_t point = text.find('.');
  if (!AllDigits(text.substr(0, point)) || (point != std::string::npos && !AllDigits(text.substr(point + 1))))
    return false;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (errno || *end || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

std::string HandleControlLine(Controller& ctl, const std::string& line, ControlActions* act) {
  std::vector<std::string> w = Words(line);
  if (w.empty()) return "error empty request";
  const std::string& cmd = w[0];
  uint32_t a = 0, b = 0, c = 0;
  if (cmd == "ping" && w.size() == 1) return "ok pong";
  if ((cmd == "fail-drive" || cmd == "remove-drive" || cmd == "insert-drive") && w.size() == 2) {
    if (!ParseU32(w[1], &a)) return "error bad index";
    if (cmd == "fail-drive") return Answer(ctl.FailDrive(a));
    if (cmd == "remove-drive") return Answer(ctl.RemoveDrive(a));
    return Answer(ctl.InsertDrive(a));
  }
  if (cmd == "enclosure-alarm" && (w.size() == 3 || w.size() == 4)) {
    if (!ParseU32(w[1], &a)) return "error bad index";
    b = 1;
    if (w.size() == 4 && !ParseU32(w[3], &b)) return "error bad number";
    if (w[2] != "fan" && w[2] != "power" && w[2] != "temperature" && w[2] != "door")
      return "error unknown sensor (fan, power, temperature or door)";
    std::string why;
    const uint32_t status = ctl.EnclosureAlarm(a, w[2], b, &why);
    return status != api::kStatusOk && !why.empty() ? "error " + why : Answer(status);
  }
  if (cmd == "enclosure-clear" && w.size() == 2) {
    if (!ParseU32(w[1], &a)) return "error bad index";
    return Answer(ctl.EnclosureClear(a));
  }
  if (cmd == "raise-event" && w.size() >= 4 && w.size() <= 6) {
    uint32_t physical = 0, logical = 0;
    if (!ParseU32(w[1], &a) || !ParseU32(w[2], &b) || !ParseU32(w[3], &c) || a > 0xffff ||
        b > 0xffff || c > 0xff)
      return "error bad number";
    if (w.size() >= 5 && !ParseU32(w[4], &physical)) return "error bad number";
    if (w.size() == 6 && !ParseU32(w[5], &logical)) return "error bad number";
    uint32_t st = ctl.RaiseEvent(static_cast<uint16_t>(a), static_cast<uint16_t>(b),
                                 static_cast<uint8_t>(c), physical, logical);
    uint32_t number = 0;
    if (st == api::kStatusOk && !ctl.events().history().empty())
      number = platform::LoadU32(ctl.events().history().back().data() + api::kEvNumber);
    return Answer(st, std::to_string(number));
  }
  if (cmd == "advance" && w.size() == 2) {
    double s = 0;
    if (!ParseDecimal(w[1], &s) || s > 1e7) return "error bad number of seconds";
    // Event times are 32-bit seconds since 1970: past their last one the clock would
    // wrap to 1970, and the offset it keeps would not load again.
    if (static_cast<double>(ctl.Now()) + s > 0xffffffff) return "error the clock cannot move past 2106-02-07";
    ctl.Advance(s);
    return "ok";
  }
  if (cmd == "restart-log" && w.size() == 1) {
    ctl.RestartLog();
    return "ok " + std::to_string(ctl.events().identity());
  }
  if (cmd == "stamp" && w.size() == 1) return "ok " + std::to_string(ctl.stamp());
  if (cmd == "save" && w.size() == 1) {
    act->save = true;
    return "ok";
  }
  if (cmd == "stop" && w.size() == 1) {
    act->stop = true;
    return "ok";
  }
  return "error unknown request: " + line.substr(0, 64);
}

}  // namespace vmr::arraysvc
