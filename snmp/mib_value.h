// One value of a MIB variable: an integer (32-bit), a text or an object identifier.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "snmp/mib_oid.h"

namespace vmr::snmp {

// Value types of a variable request; 2 and 4 are accepted as synonyms of text and
// integer by the dispatch.
enum ValueType : uint8_t {
  kValueInteger = 1,
  kValueTextSynonym = 2,
  kValueOid = 3,
  kValueIntegerSynonym = 4,
  kValueText = 5,
};

// A count as an INTEGER value: capped at the largest 32-bit value.
inline int32_t ClampToInt32(uint64_t v) {
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  return v > kMax ? static_cast<int32_t>(kMax) : static_cast<int32_t>(v);
}

struct MibValue {
  uint8_t type = kValueInteger;
  int32_t integer = 0;
  std::string text;
  Oid oid;

  static MibValue Int(int32_t v) {
    MibValue m;
    m.integer = v;
    return m;
  }
  static MibValue Text(std::string s) {
    MibValue m;
    m.type = kValueText;
    m.text = std::move(s);
    return m;
  }
  static MibValue Object(Oid o) {
    MibValue m;
    m.type = kValueOid;
    m.oid = std::move(o);
    return m;
  }
};

}  // namespace vmr::snmp
