// Resolution of one variable against the MIB store: the access function of each
// group and the GET, GETNEXT and SET walks over the 18 groups. The caller holds
// the MIB mutex and has run any pending rebuild.
#pragma once

#include <cstdint>

#include "snmp/diag_log.h"
#include "snmp/mib_oid.h"
#include "snmp/mib_store.h"
#include "snmp/mib_value.h"

namespace vmr::snmp {

// Results of the access layer.
enum AccessResult : int {
  kAccessFound = 1,
  kAccessBeforeMib = 2,
  kAccessAfterMib = 3,
  kAccessNoSuchVariable = 4,
  kAccessInternalFailure = 98,
  // SET layer.
  kSetWritable = 51,  // never produced: nothing is writable
  kSetBeforeMib = 52,
  kSetAfterMib = 53,
  kSetNoSuchVariable = 54,
  kSetReadOnly = 55,
  kSetInternalFailure = 99,
};

// One variable: the requested OID in, the answer's OID and value out.
struct VariableRequest {
  Oid oid;
  MibValue value;
};

// Fetches live values into a row before a column is answered.
class RowRefresher {
 public:
  virtual ~RowRefresher() = default;
  virtual void Refresh(int group, MibRow& row, uint32_t column) = 0;
};

class MibResolver {
 public:
  // `refresher` may be null (no live values).
  MibResolver(MibStore& store, RowRefresher* refresher, DiagLog& log)
      : store_(store), refresher_(refresher), log_(log) {}

  int Get(VariableRequest& req);
  int GetNext(VariableRequest& req);
  int Set(VariableRequest& req);

  // The access function of one group.
  int Access(int group, VariableRequest& req, bool getnext);

 private:
  int Answer(int group, MibRow& row, uint32_t column, uint32_t instance, VariableRequest& req);

  MibStore& store_;
  RowRefresher* refresher_;
  DiagLog& log_;
};

// The entry prefix under which the dispatch finds a group: …2.12.g for a scalar
// group, …2.12.g.1.1 for a table group.
const Oid& GroupPrefix(int group);

}  // namespace vmr::snmp
