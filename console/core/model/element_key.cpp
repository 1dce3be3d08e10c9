/*
 * Provides the shared null key, finds a key's server name through the data store's server
 * dictionary, and saves a key as two 32-bit numbers: server first, then element. RestoreGuts reads
 * them back in that same order.
 */
#include "console/core/model/element_key.h"

#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"

namespace vmr::console {

const RElementKey& RElementKey::Null() {
  static const RElementKey null_key;
  return null_key;
}

std::string RElementKey::GetServerName() const {
  RSystemDictionary* systems = theDataStore ? theDataStore->Systems() : nullptr;
  // SystemKey maps any key (n, e) to (n, 1), so every element of a server finds that server's
  // entry here.
  const RSystemElement* server = systems ? systems->FindServer(SystemKey()) : nullptr;
  return server ? server->Name() : std::string();
}

void RElementKey::SaveGuts(persist::RecordFile& f) const {
  f.Write(system_);
  f.Write(element_);
}

bool RElementKey::RestoreGuts(persist::RecordFile& f) {
  int32_t s, e;
  // Both numbers are read before either is assigned, so a failed read leaves the key unchanged.
  if (!f.Read(s) || !f.Read(e)) return false;
  system_ = s;
  element_ = e;
  return true;
}

}  // namespace vmr::console
