/*
 * Appends trap-log rows to the MIB store and keeps column 1 of the count scalar equal to the
 * number of rows kept.
 */
#include "snmp/trap_log.h"

namespace vmr::snmp {

int acyc_addtraplog(MibStore& store, const std::string& text, int32_t seconds) {
  MibRow* count = store.Scalar(kGroupTrapLogCount);
  if (count == nullptr) return 0;
  MibRow* row = store.acycmiba_newrow(kGroupTrapLog);
  if (row == nullptr) return 0;
  row->columns[2] = MibValue::Text(text.substr(0, kTrapTextMax));
  row->columns[3] = MibValue::Int(seconds);
  count->columns[1].integer += 1;
  // The count is raised first: with 125 rows a new one makes it 126, so the oldest row goes and
  // the count returns to 125.
  if (static_cast<uint32_t>(count->columns[1].integer) > kTrapLogLimit) {
    store.DropFirstRow(kGroupTrapLog);
    count->columns[1].integer -= 1;
  }
  return 1;
}

}  // namespace vmr::snmp
