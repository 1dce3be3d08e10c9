/*
 * Holds the fixed description of the 18 groups and the association names, and implements row and
 * scalar creation, lookup and teardown for MibStore. Allocation and misuse failures are logged to
 * the store's DiagLog and reported as nullptr instead of thrown, so callers only check the
 * pointer. add_association builds on acycmiba_newrow, filling in the type's name and the index
 * OIDs of the two rows.
 */
#include "snmp/mib_store.h"

#include <new>

namespace vmr::snmp {

namespace {

// Indexed by group number minus 1, so the entry order must match the MibGroup numbers; columns
// sizes each row's vector, plus an unused slot 0.
const GroupInfo kGroups[kGroupCount] = {
    {1, true, 2, "mib_revision_access"},
    {2, false, 12, "storage_device_table_access"},
    {3, false, 5, "storage_controller_table_access"},
    {4, false, 3, "enclosure_table_access"},
    {5, false, 12, "bus_port_table_access"},
    {6, false, 3, "physical_extent_table_access"},
    {7, false, 2, "protectedspace_extent_table_access"},
    {8, false, 5, "volume_set_table_access"},
    {9, false, 2, "redundancy_group_table_access"},
    {10, false, 3, "worldwide_identifier_table_access"},
    {11, false, 4, "association_table_access"},
    {12, false, 3, "bpassociation_table_access"},
    {13, false, 2, "csassociation_table_access"},
    {14, true, 1, "overall_status_access"},
    {15, false, 11, "operational_state_table_access"},
    {16, false, 31, "performance_statistics_table_access"},
    {17, true, 1, "traplog_count_access"},
    {18, false, 3, "traplog_table_access"},
};

const char* const kAssociationNames[] = {
    "Physical Organization", "Logical Organization", "Logical to Physical Organization",
    "Redundancy Organization", "Spare Organization", "Cache", "FRU", "Operational State",
    "Statistical", "SubComponent Software", "Worldwide Identifier",
};

}  // namespace

// There is no range check, so the caller must pass a group from 1 to 18.
const GroupInfo& Group(int group) { return kGroups[group - 1]; }

const char* AssociationTypeName(int type) {
  if (type < 1 || type > 11) return nullptr;
  return kAssociationNames[type - 1];
}

MibStore::MibStore(DiagLog& log) : log_(log) {}

MibRow* MibStore::acycmiba_newrow(int group) {
  try {
    auto& rows = Rows(group);
    MibRow row;
    // Numbering follows the current last row, so after DropFirstRow turns rows 1..3 into 2..3 the
    // next row is still 4; an emptied list restarts at 1.
    row.index = rows.empty() ? 1 : rows.back().index + 1;
    row.columns.resize(Group(group).columns + 1);
    rows.push_back(std::move(row));
    // A deque's push_back keeps references to the earlier rows valid, so pointers handed out
    // before stay usable.
    return &rows.back();
  } catch (const std::bad_alloc&) {
    log_.acyc_writelog("acycmiba: table allocation failed\n");
    return nullptr;
  }
}

MibRow* MibStore::acycmiba_newscalar(int group) {
  auto& slot = scalars_[group - 1];
  if (slot.has_value()) {
    log_.acyc_writelog("acycmiba: tried to allocate scalar when one already exists\n");
    return nullptr;
  }
  try {
    MibRow row;
    row.columns.resize(Group(group).columns + 1);
    slot = std::move(row);
    return &*slot;
  } catch (const std::bad_alloc&) {
    log_.acyc_writelog("acycmiba: scalar allocation failed\n");
    return nullptr;
  }
}

void MibStore::acyc_destroyMIB() {
  // The trap-log count and the trap log survive every rebuild.
  for (int g = 1; g <= kGroupCount; ++g) {
    if (g == kGroupTrapLogCount || g == kGroupTrapLog) continue;
    Rows(g).clear();
    scalars_[g - 1].reset();
  }
}

MibRow* MibStore::add_association(int type, int first_group, uint32_t first_index,
                                  int second_group, uint32_t second_index) {
  const char* name = AssociationTypeName(type);
  if (name == nullptr) {
    log_.acyc_writelog("add_association: internal error, illegal associationtype\n");
    return nullptr;
  }
  MibRow* row = acycmiba_newrow(kGroupAssociation);
  if (row == nullptr) return nullptr;
  // kind keeps the type as a look-up field; columns 2–4 hold the name and the two rows' index
  // OIDs, while column 1 is answered from the row's index.
  row->kind = static_cast<uint32_t>(type);
  row->columns[2] = MibValue::Text(name);
  row->columns[3] = MibValue::Object(RowIndexOid(first_group, first_index));
  row->columns[4] = MibValue::Object(RowIndexOid(second_group, second_index));
  return row;
}

MibRow* MibStore::Scalar(int group) {
  auto& slot = scalars_[group - 1];
  return slot.has_value() ? &*slot : nullptr;
}

MibRow* MibStore::FindRow(int group, uint32_t index) {
  return FindIf(group, [index](const MibRow& r) { return r.index == index; });
}

void MibStore::DropFirstRow(int group) {
  auto& rows = Rows(group);
  if (!rows.empty()) rows.pop_front();
}

}  // namespace vmr::snmp
