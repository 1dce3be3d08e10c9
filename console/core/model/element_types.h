// Element types, class ids, and each type's level in the hierarchy and kind. The
// element type is also the slot of the element's dictionary in the data store.
#pragma once

#include <cstdint>

#include "platform/persist/collectable.h"

namespace vmr::console {

enum ElementType : int32_t {
  kTypeNone = 0,
  kTypeSystem = 1,
  kTypeAdapter = 2,
  kTypeChannel = 3,
  kTypeDevice = 4,
  kTypeArray = 5,
  kTypeSpare = 6,
  kTypeArrayGroup = 7,
  kTypeDrive = 8,
  kTypeSparePool = 9,
  kTypeAux = 10,
  kTypeEvent = 11,
  kTypeJob = 12,
  kTypeEnclosure = 13,
};
inline constexpr int32_t kFirstType = 1;
inline constexpr int32_t kLastType = 13;
inline constexpr bool IsElementType(int32_t t) { return t >= kFirstType && t <= kLastType; }

enum ElementKind : int32_t {
  kKindServer = 0,
  kKindPhysical = 1,
  kKindLogical = 2,
  kKindEvent = 3,
  kKindJob = 4,
};

// Links are followed upward to lower levels and downward to higher ones.
inline constexpr int32_t LevelOf(int32_t type) {
  constexpr int32_t kLevels[] = {0, 1, 2, 3, 5, 3, 4, 2, 5, 4, 3, 2, 2, 5};
  return IsElementType(type) ? kLevels[type] : 0;
}
inline constexpr int32_t KindOf(int32_t type) {
  constexpr int32_t kKinds[] = {-1, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 4, 1};
  return IsElementType(type) ? kKinds[type] : -1;
}

// Class ids of the persistent classes (events, jobs and auxiliary elements answer
// the base element's id and are never written to a file).
inline constexpr persist::ClassId kClassElementKey = 0x4001;
inline constexpr persist::ClassId kClassLink = 0x4002;
inline constexpr persist::ClassId kClassElement = 0x4003;
inline constexpr persist::ClassId kClassSystem = 0x4004;
inline constexpr persist::ClassId kClassAdapter = 0x4005;
inline constexpr persist::ClassId kClassArray = 0x4006;
inline constexpr persist::ClassId kClassArrayGroup = 0x4007;
inline constexpr persist::ClassId kClassChannel = 0x4008;
inline constexpr persist::ClassId kClassDevice = 0x4009;
inline constexpr persist::ClassId kClassDrive = 0x400a;
inline constexpr persist::ClassId kClassSpare = 0x400b;
inline constexpr persist::ClassId kClassSparePool = 0x400c;
inline constexpr persist::ClassId kClassEnclosure = 0x400d;

// Bytes of the service's 636-byte component record that an element keeps.
inline constexpr size_t kElementRecordSize = 635;

}  // namespace vmr::console
