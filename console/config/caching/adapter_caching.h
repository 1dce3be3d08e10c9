// The adapter's "Caching..." command without a screen: which dialog the adapter's
// capability bit chooses, what the adapter caching dialog lists, the caching-mode
// choice, and the one rule for sending edited array cache settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vmr::console::config {

class RUIAdapter;
class RUIArray;
class RCacheSettings;

enum class CachingDialogKind { kCachingMode, kAdapterCaching };
// Capability bit 0x8000 of the adapter's flag word chooses the caching-mode dialog.
CachingDialogKind ChooseCachingDialog(const RUIAdapter& adapter);
// Option bit 0x10: the array cache is edited in the Optimize Performance dialog with
// named settings (else in the small enable-caching dialog).
bool UsesNamedSettings(const RUIAdapter& adapter);

struct AdapterCachingView {
  std::string bus;        // "%d"
  std::string total;      // "%lu KB"
  bool named_settings = false;
  std::string free_or_battery;  // free cache, or the battery text without named settings
  std::string internal;         // only with named settings
  struct Line {
    std::string text;  // "<name>\t<cache>"
    RUIArray* array = nullptr;
  };
  std::vector<Line> lines;
};
AdapterCachingView DescribeAdapterCaching(const RUIAdapter& adapter);

// The edited settings go to the server when a setting was chosen or the caching box
// changed (their apply or change flag is set); otherwise nothing is sent.
bool ShouldSendCacheSettings(const RCacheSettings& edited);

// The caching-mode dialog: the radio index from the adapter's cache-mode byte (-1 when
// the byte names no mode) and the value to send for an index (index + 1), or 0 when
// the index did not change (nothing to send).
int CachingModeIndex(const RUIAdapter& adapter);
uint32_t CachingModeToSend(int initial, int chosen);

}  // namespace vmr::console::config

namespace vmr::console::config {
// The enable-caching dialog's OK: the box goes into the settings; when it changed,
// the settings are marked to be sent (switching caching on or off is never dropped).
void ApplyEnableCaching(RCacheSettings& settings, bool checked);
}  // namespace vmr::console::config
