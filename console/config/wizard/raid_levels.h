// The RAID levels that the create-array wizard and the expand dialog list: one table
// of seven rows (name, type code sent to the service, mask bit of the adapter's
// supported-types word, comparative ratings, member limits), and the adapter-specific
// member limits built from it.
//
// What a caller may rely on: rows are in table order 0..6; a per-type maximum of 0
// from an adapter means "no limit of its own", so the table's maximum applies.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vmr::console::config {

inline constexpr int kRaidRows = 7;
enum RaidRow : int { kRowRaid0, kRowRaid1, kRowRaid3, kRowRaid4, kRowRaid5, kRowRaid01, kRowVolume };

struct RaidLevel {
  uint32_t name_id;         // string table id (wizard)
  uint32_t target_name_id;  // string table id (expand dialog's target list)
  uint32_t type_code;
  uint32_t mask;
  int protection, read, write, capacity;  // 0..100
  int minimum, maximum;
  bool even;
};

const RaidLevel& RaidLevelAt(int row);
// 1->0, 3->1, 4->2, 5->3, 6->5, 8->6; every other code (7 included) -> 4.
int RowOfTypeCode(uint32_t code);
// The same, but codes that name no row (0, 2, above 8) give -1.
int RowOfKnownTypeCode(uint32_t code);
std::string RaidLevelName(int row);

// What the limits depend on: the adapter's single-drive option and its per-type
// maxima (indexed by type code; 0 = the table's maximum).
struct AdapterLimits {
  bool single_drive = false;
  std::array<int, 9> max_by_code{};
};

struct MemberLimit {
  int minimum = 0;
  int maximum = 0;
  bool even = false;
  bool Allows(int count) const {
    return count >= minimum && count <= maximum && (!even || count % 2 == 0);
  }
};

// The wizard's limits for a row on this adapter.
MemberLimit WizardLimit(int row, const AdapterLimits& adapter);
// The expand dialog's limits: RAID 3 accepts 3 members here too.
MemberLimit ExpandLimit(int row, const AdapterLimits& adapter);
// "2", or "4 - 16, even".
std::string LimitText(const MemberLimit& limit);

}  // namespace vmr::console::config
