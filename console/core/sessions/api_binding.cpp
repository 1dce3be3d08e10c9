/*
 * Loads the API library by name, fills the entry table from its exports, and checks the library's
 * version at initialisation. The table starts on stubs and goes back to them on each Unbind, so a
 * failed or partial Bind leaves every entry pointing at a function.
 */
#include "console/core/sessions/api_binding.h"

#include "console/core/sessions/console_status.h"

namespace vmr::console {

VxmApiBinding::VxmApiBinding() : entries_(StubEntryPoints()) {}

VxmApiBinding::~VxmApiBinding() { Unbind(); }

uint32_t VxmApiBinding::Bind(const std::string& library_name) {
  // Rebinding first drops the previous library, so a failed load leaves only stubs and answers
  // kNotLoadable.
  Unbind();
  library_ = platform::Library::Load(library_name);
  if (!library_) return kNotLoadable;
  missing_.clear();
  VxmEntryPoints stubs = StubEntryPoints();
#define VMR_VXM_ENTRY_BIND(name)                                               \
  if (void* sym = library_->Symbol(#name)) {                                   \
    entries_.name = reinterpret_cast<decltype(entries_.name)>(sym);            \
  } else {                                                                     \
    entries_.name = stubs.name;                                                \
    missing_.push_back(#name);                                                 \
  }
  // The macro expands once per listed entry; each absent symbol gets its stub and its name is
  // recorded for MissingNames.
  VMR_VXM_ENTRY_LIST(VMR_VXM_ENTRY_BIND)
#undef VMR_VXM_ENTRY_BIND
  return missing_.empty() ? kBound : kNameMissing;
}

void VxmApiBinding::Unbind() {
  entries_ = StubEntryPoints();
  library_.reset();
}

uint32_t InitializeApi(const VxmEntryPoints& api, uint32_t flags) {
  uint16_t major = kConsoleApiMajor;
  uint16_t minor = kConsoleApiMinor;
  uint32_t status = api.vxmApiInitialize(flags, &major, &minor, nullptr, nullptr) == 0
                        ? kStatusOk
                        : kStatusApiInitFailed;
  // A version mismatch outranks an initialisation failure. Minor versions compare by tens: against
  // console minor 1, an answered 9 passes but 10 fails, since 10/10 = 1 > 0.
  if (major != kConsoleApiMajor || minor / 10 > kConsoleApiMinor / 10) return kStatusWrongApiVersion;
  return status;
}

}  // namespace vmr::console
