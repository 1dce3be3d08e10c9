/*
 * Stores a link as its type narrowed to 16 bits followed by its key. Restore reads them in that
 * order and assigns nothing unless both reads succeed.
 */
#include "console/core/model/link.h"

namespace vmr::console {

void RLink::SaveGuts(persist::RecordFile& f) const {
  f.Write(static_cast<uint16_t>(type_));
  persist::SaveRecursive(f, &key_);
}

bool RLink::RestoreGuts(persist::RecordFile& f) {
  int16_t type;
  if (!f.Read(type)) return false;
  auto key = persist::RestoreRecursiveAs<RElementKey>(f);
  if (!key) return false;
  type_ = type;
  key_ = *key;
  return true;
}

}  // namespace vmr::console
