/*
 * Holds the seven-row RAID level table and the lookups over it: row access, mapping from type code
 * to row, names from the string table, and member limits adjusted for one adapter.
 */
#include "console/config/wizard/raid_levels.h"

#include "console/config/objects/config_texts.h"
#include "console/core/files/string_table.h"

namespace vmr::console::config {

namespace {

// Each row holds the name id, the expand dialog's name id, type code, mask bit, four ratings,
// minimum, maximum and the even flag, in RaidRow order.
constexpr RaidLevel kLevels[kRaidRows] = {
    {61216, 61249, 1, 0x01, 0, 100, 100, 100, 1, 16, false},
    {61217, 61250, 3, 0x02, 90, 70, 40, 50, 2, 2, true},
    {61218, 61251, 4, 0x04, 90, 90, 80, 80, 3, 16, false},
    {61219, 61252, 5, 0x08, 90, 85, 70, 80, 3, 16, false},
    {61220, 61253, 7, 0x10, 90, 90, 80, 80, 3, 16, false},
    {61221, 61254, 6, 0x20, 100, 100, 100, 50, 4, 16, true},
    {61304, 61304, 8, 0x80, 0, 100, 100, 100, 1, 16, false},
};

}  // namespace

// There is no range check: row must be 0..kRaidRows-1.
const RaidLevel& RaidLevelAt(int row) { return kLevels[row]; }

int RowOfTypeCode(uint32_t code) {
  switch (code) {
    case 1: return kRowRaid0;
    case 3: return kRowRaid1;
    case 4: return kRowRaid3;
    case 5: return kRowRaid4;
    case 6: return kRowRaid01;
    case 8: return kRowVolume;
    default: return kRowRaid5;
  }
}

int RowOfKnownTypeCode(uint32_t code) {
  if (code == 0 || code == 2 || code > 8) return -1;
  return RowOfTypeCode(code);
}

std::string RaidLevelName(int row) {
  return std::string(ConsoleString(kLevels[row].name_id));
}

MemberLimit WizardLimit(int row, const AdapterLimits& adapter) {
  const RaidLevel& l = kLevels[row];
  MemberLimit m{l.minimum, l.maximum, l.even};
  if (row == kRowRaid0) m.minimum = adapter.single_drive ? 1 : 2;
  // A type code past the end of max_by_code counts as 0. Example: RAID 5 (code 7) on an adapter
  // with max_by_code[7] = 8 allows 3 - 8 members.
  const int own = l.type_code < adapter.max_by_code.size() ? adapter.max_by_code[l.type_code] : 0;
  if (own > 0) m.maximum = own;
  return m;
}

MemberLimit ExpandLimit(int row, const AdapterLimits& adapter) { return WizardLimit(row, adapter); }

std::string LimitText(const MemberLimit& limit) {
  if (limit.minimum == limit.maximum) return Format("%d", limit.minimum);
  std::string s = Format("%d - %d", limit.minimum, limit.maximum);
  if (limit.even) s += ", " + std::string(ConsoleString(61225));
  return s;
}

}  // namespace vmr::console::config
