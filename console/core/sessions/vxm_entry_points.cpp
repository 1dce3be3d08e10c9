/*
 * Builds an entry table in which every field points at a stub of the matching function type that
 * returns 0, and maps transport codes to display text, returning nullptr for any code not handled.
 */
#include "console/core/sessions/vxm_entry_points.h"

#include "console/core/sessions/session_records.h"

namespace vmr::console {

namespace {
template <typename F>
struct Stub;
template <typename R, typename... A>
struct Stub<R (*)(A...)> {
  static R Call(A...) { return 0; }
};
}  // namespace

VxmEntryPoints StubEntryPoints() {
  VxmEntryPoints t;
#define VMR_VXM_ENTRY_STUB(name) t.name = &Stub<decltype(&::name)>::Call;
  VMR_VXM_ENTRY_LIST(VMR_VXM_ENTRY_STUB)
#undef VMR_VXM_ENTRY_STUB
  return t;
}

const char* TransportText(uint16_t transport) {
  switch (transport) {
    case kTransportTcp: return "TCP";
    case kTransportSpx: return "SPX";
    default: return nullptr;
  }
}

}  // namespace vmr::console
