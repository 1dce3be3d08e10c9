// The MIB object store: 18 groups under 1.3.6.1.4.1.64999.2.12, each one scalar
// block (groups 1, 14, 17) or a list of rows in creation order. Rows are created
// only by acycmiba_newrow, which numbers them upward from 1; indices are never
// reused while a list lives. Row and scalar pointers stay valid until that row is
// removed or the group destroyed.
//
// Not thread-safe: the agent holds its MIB mutex around every use.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "snmp/diag_log.h"
#include "snmp/mib_oid.h"
#include "snmp/mib_value.h"

namespace vmr::snmp {

inline constexpr int kGroupCount = 18;

// Group numbers, in MIB order.
enum MibGroup : int {
  kGroupMibRevision = 1,
  kGroupStorageDevice = 2,
  kGroupStorageController = 3,
  kGroupEnclosure = 4,
  kGroupBusPort = 5,
  kGroupPhysicalExtent = 6,
  kGroupProtectedSpace = 7,
  kGroupVolumeSet = 8,
  kGroupRedundancyGroup = 9,
  kGroupWorldwideId = 10,
  kGroupAssociation = 11,
  kGroupBusPortAssociation = 12,
  kGroupSpareAssociation = 13,
  kGroupOverallStatus = 14,
  kGroupOperationalState = 15,
  kGroupPerformanceStats = 16,
  kGroupTrapLogCount = 17,
  kGroupTrapLog = 18,
};

struct GroupInfo {
  int group;
  bool scalar;
  uint32_t columns;
  const char* access_name;  // the access function's name, used in its messages
};
const GroupInfo& Group(int group);  // 1..18

// What is fetched live before a column's value is taken.
enum class RefreshOp : uint8_t {
  kNone,
  kSecondsSinceStart,  // controller rows, column 5
  kOperationalState,   // operational state rows
  kOverallStatus,      // the overall-status scalar
  kPerformanceStats,   // performance statistics rows
};

// Association types (names in AssociationTypeName).
enum AssociationType : int {
  kAssocPhysicalOrganization = 1,
  kAssocLogicalOrganization = 2,
  kAssocLogicalToPhysical = 3,
  kAssocRedundancyOrganization = 4,
  kAssocSpareOrganization = 5,
  kAssocCache = 6,
  kAssocFru = 7,
  kAssocOperationalState = 8,
  kAssocStatistical = 9,
  kAssocSubComponentSoftware = 10,
  kAssocWorldwideIdentifier = 11,
};
const char* AssociationTypeName(int type);  // nullptr outside 1..11

// Kinds kept in rows.
enum PortKind : uint32_t { kPortChannel = 1, kPortDeviceSide = 2 };
enum ExtentKind : uint32_t { kExtentMember = 1, kExtentSingle = 2, kExtentSpare = 3 };
enum OpKind : uint32_t {
  kOpHostAdapter = 1,
  kOpDevice = 2,
  kOpEnclosure = 3,
  kOpChannel = 4,
  kOpArray = 5,
  kOpSingleWithoutDevice = 6,
};
enum RedundancyKind : int32_t {
  kRedundancyStriping = 0,
  kRedundancyMirroring = 1,
  kRedundancyParity = 5,
  kRedundancyOther = -1,
};

struct MibRow {
  uint32_t index = 0;
  RefreshOp refresh = RefreshOp::kNone;
  // columns[c] is column c (1-based; a table's column 1 is its index and is
  // answered from `index`).
  std::vector<MibValue> columns;

  // Look-up fields, which are no columns. By group:
  //  component: 2, 3, 4, 5, 15, 16 the service's component index; 6 the drive's
  //    physical component; 8 the array's logical component (0 for a single); 9 the
  //    array's logical component.
  //  component_kind: 2, 3, 4, 16 the service's component kind.
  //  kind: 5 port kind; 6 extent kind; 7 1 member or 2 single; 15 op kind.
  uint32_t component = 0;
  uint32_t component_kind = 0;
  uint32_t kind = 0;
  uint32_t logical = 0;      // 6: the member's, single's or spare's logical component
  uint32_t spare_kind = 0;   // 6 spares: 1 or 2
  uint32_t array_group = 0;  // 6: the array group number
  uint32_t array_index = 0;  // 6: the array's logical component index
  uint32_t ref = 0;          // 7: its physical-extent row; 8 singles: its protected-space row
  uint32_t volume_set = 0;   // 7 members: the owning volume-set row
  uint32_t member_count = 0;        // 8 arrays
  int32_t redundancy = kRedundancyOther;  // 8 arrays
  bool bridge = false;       // 3: a bridge controller ("KRT-" name)
  uint32_t raid_type = 0;    // 8, 9 arrays: the service's RAID type
};

class MibStore {
 public:
  explicit MibStore(DiagLog& log);

  // A zero-filled row at the tail of the group, with its columns sized to the
  // group and index 1 or the last row's plus 1; nullptr (logged) on failure.
  MibRow* acycmiba_newrow(int group);
  // The group's one block; nullptr (logged) when it exists already.
  MibRow* acycmiba_newscalar(int group);
  // Empties every group but the trap-log count and the trap log.
  void acyc_destroyMIB();
  // An association row (group 11) naming the index instances of two rows.
  MibRow* add_association(int type, int first_group, uint32_t first_index, int second_group,
                          uint32_t second_index);

  std::deque<MibRow>& Rows(int group) { return rows_[group - 1]; }
  const std::deque<MibRow>& Rows(int group) const { return rows_[group - 1]; }
  MibRow* Scalar(int group);
  MibRow* FindRow(int group, uint32_t index);
  template <typename Pred>
  MibRow* FindIf(int group, Pred pred) {
    for (MibRow& row : Rows(group))
      if (pred(row)) return &row;
    return nullptr;
  }
  // Removes the oldest row of a group.
  void DropFirstRow(int group);

 private:
  DiagLog& log_;
  std::deque<MibRow> rows_[kGroupCount];
  std::optional<MibRow> scalars_[kGroupCount];
};

}  // namespace vmr::snmp
