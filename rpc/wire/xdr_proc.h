// The runtime takes every XDR routine as one variadic function type; this turns a
// routine of any signature into it.
#pragma once

#include <rpc/rpc.h>

namespace vmr::rpc {

template <typename Fn>
xdrproc_t AsXdrProc(Fn* routine) {
  return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(routine));
}

}  // namespace vmr::rpc
