#include "console/core/model/element_key.h"

namespace vmr::console {

const RElementKey& RElementKey::Null() {
  static const RElementKey null_key;
  return null_key;
}

void RElementKey::SaveGuts(persist::RecordFile& f) const {
  f.Write(system_);
  f.Write(element_);
}

bool RElementKey::RestoreGuts(persist::RecordFile& f) {
  int32_t s, e;
  if (!f.Read(s) || !f.Read(e)) return false;
  system_ = s;
  element_ = e;
  return true;
}

}  // namespace vmr::console
