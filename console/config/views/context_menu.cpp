/*
 * Builds the context menu for the selected configuration object, picks the string id of the object
 * menu's title, and maps the Delete key to a command. BuildContextMenu tries the object's kinds
 * one branch at a time and appends items through a local Builder, so the order of calls in a
 * branch is the menu order. Each item's enabled state comes from the object's own query at the
 * moment the menu is built.
 */
#include "console/config/views/context_menu.h"

#include "api/component_record.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_encl.h"
#include "console/config/objects/ui_scsi.h"
#include "console/config/objects/ui_spare.h"
#include "console/core/files/string_table.h"

namespace vmr::console::config {

namespace {

// Collects items in the order Add is called; each label is looked up in the string table once,
// when its item is added.
struct Builder {
  std::vector<MenuItem> items;
  // `separator` becomes the item's separator_after flag, so the separator follows this item.
  void Add(uint32_t command, uint32_t text_id, bool enabled, bool separator = false) {
    items.push_back({command, text_id, std::string(ConsoleString(text_id)), enabled, separator});
  }
};

}  // namespace

std::vector<MenuItem> BuildContextMenu(RUIData* object) {
  Builder b;
  // A null selection gets the same four server items as the server itself; the branches below are
  // tried in order, and only the first kind that matches adds items.
  if (!object || object->Class() == UIClass::kServer) {
    b.Add(kIdCreateArray, 61441, true);
    b.Add(kIdCreateSpare, 61442, true);
    b.Add(kIdRescan, 61443, true);
    b.Add(kIdUnblinkAll, 61444, true);
  } else if (auto* a = object->As<RUIArray>()) {
    const RUIAdapter* adapter = a->GetAdapter();
    b.Add(kIdArrayInitialize, 61447, a->CanInitialize());
    b.Add(kIdArrayVerify, 61448, a->CanVerify());
    b.Add(kIdArrayForceSpare, 61450, a->CanForceSpare());
    b.Add(kIdArrayExpand, 61451, a->CanExpand());
    b.Add(kIdArrayReactivate, 61458, a->CanReactivate());
    b.Add(kIdArrayCheckPartition, 61446, a->CanCheckPartition());
    b.Add(kIdArrayBlink, 57645, a->CanBlink(), true);
    b.Add(kIdArrayRename, 61455, a->CanRename());
    b.Add(kIdArrayFirstVirtual, 61454, a->CanMakeFirstVirtual());
    b.Add(kIdArrayChangeLun, 61487, a->CanChangeLun(), true);
    b.Add(kIdArrayPause, 61456, a->CanPauseIO());
    b.Add(kIdArrayReconstruct, 61449, a->CanReconstruct());
    b.Add(kIdArrayDelete, 61459, a->CanDelete());
    // Needs both the array's own test and a non-null adapter that can create a spare; with no
    // adapter the item stays disabled.
    b.Add(kIdArrayDedicatedSpare, 61476,
          a->CanTakeDedicatedSpare() && adapter && adapter->CanCreateSpare(), true);
    b.Add(kIdArrayOptimize, 61452, a->CanOptimizeCache());
    // Monitor items are always added disabled.
    b.Add(kIdArrayMonitor, 61453, false, true);
    b.Add(kIdArrayInformation, 61445, true);
  } else if (auto* s = object->As<RUISpare>()) {
    b.Add(kIdSpareBlink, 61461, s->CanBlink());
    b.Add(kIdSpareTest, 61462, s->GetAdapter() != nullptr);
    b.Add(kIdSpareDelete, 61463, s->CanDelete(), true);
    b.Add(kIdSpareInformation, 61460, true);
  } else if (auto* ad = object->As<RUIAdapter>()) {
    b.Add(kIdAdapterMonitor, 61465, false);
    // The masked value converts to bool, so the item is enabled exactly when that flag bit is set.
    b.Add(kIdAdapterCaching, 61466, ad->GetFeatureFlags() & api::comp::kAfCaching);
    b.Add(kIdAdapterBattery, 61467, ad->GetFeatureFlags2() & api::comp::kAf2BatteryBacked, true);
    b.Add(kIdAdapterInformation, 61464, true);
  } else if (object->Class() == UIClass::kChannel) {
    b.Add(kIdChannelMonitor, 61469, false, true);
    b.Add(kIdChannelInformation, 61468, true);
  } else if (auto* d = object->As<RUIScsi>()) {
    b.Add(kIdDeviceCheckPartition, 61471, d->CanCheckPartition());
    b.Add(kIdDeviceBlink, 61472, d->CanBlink());
    b.Add(kIdDeviceMonitor, 61475, false, true);
    b.Add(kIdDevicePause, 61473, d->CanPauseIO());
    b.Add(kIdDeviceDown, 61474, d->CanDownDrive(), true);
    b.Add(kIdDeviceInformation, 61470, true);
  } else if (auto* e = object->As<RUIEncl>()) {
    b.Add(kIdEnclosureInformation, 1140, e->HasInformation());
  }
  // An object of any other class yields an empty list.
  return b.items;
}

// Null, the server and every class not listed give 0.
uint32_t SelectionMenuTitle(const RUIData* object) {
  if (!object) return 0;
  switch (object->Class()) {
    case UIClass::kArray: return 61436;
    case UIClass::kSpare: return 61437;
    case UIClass::kAdapter: return 61438;
    case UIClass::kChannel: return 61439;
    case UIClass::kScsi: return 61440;
    case UIClass::kEncl: return 1142;
    default: return 0;
  }
}

// Only arrays and spares map to a command, and only while their CanDelete holds; every other
// object gives 0.
uint32_t DeleteKeyCommand(RUIData* object) {
  if (!object) return 0;
  if (auto* a = object->As<RUIArray>()) return a->CanDelete() ? uint32_t{kIdArrayDelete} : 0u;
  if (auto* s = object->As<RUISpare>()) return s->CanDelete() ? uint32_t{kIdSpareDelete} : 0u;
  return 0;
}

}  // namespace vmr::console::config
