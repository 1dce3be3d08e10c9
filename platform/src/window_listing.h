// Internal: the machine's window listing. One small file per window under
// <root>/window, named by the window's handle in 16 hex digits, holding its class,
// title, owning process (pid and start time) and socket key; and the machine's
// handle counter beside them. An entry is written whole (temporary file, rename) and
// an entry whose process has ended is treated as absent and removed by whoever reads
// it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_endpoint.h"

namespace vmr::platform::detail {

inline constexpr size_t kMaxWindowTitle = 511;
inline constexpr size_t kMaxWindowClass = 255;

struct WindowEntry {
  WindowInfo info;
  uint64_t start_ticks = 0;  // of the owning process (process_identity.h)
  std::string key;           // the socket's name in the machine's socket folder
};

// A handle never given out before on this machine; kNoWindow when the counter
// cannot be mapped.
WindowHandle AllocateWindowHandle();

// The name of a window's socket in the machine's socket folder.
std::string WindowKey(WindowHandle window);

bool WriteWindowEntry(const WindowEntry& entry);
void RemoveWindowEntry(WindowHandle window);

// The entry of a live window.
std::optional<WindowEntry> ReadWindowEntry(WindowHandle window);
// Every live window's entry, by handle (which is creation order).
std::vector<WindowEntry> ReadWindowEntries();

}  // namespace vmr::platform::detail
