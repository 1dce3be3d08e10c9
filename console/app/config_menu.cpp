/*
 * Places the configuration menu entry in a menu bar and closes that menu when the configuration
 * under it begins to be reread.
 */
#include "console/app/config_menu.h"

#include "console/core/files/string_table.h"
#include "console/core/model/notification_codes.h"

namespace vmr::console {

// has_fifth means the bar already has an item at kConfigMenuPosition as its last item. A filled
// menu replaces that item or is appended; an empty one removes it or leaves the bar as it is.
ConfigMenuPlacement PlaceConfigMenu(int items, bool filled) {
  const bool has_fifth = items == kConfigMenuPosition + 1;
  if (filled) return has_fifth ? ConfigMenuPlacement::kReplaceFifth : ConfigMenuPlacement::kAppend;
  return has_fifth ? ConfigMenuPlacement::kRemoveFifth : ConfigMenuPlacement::kNone;
}

RConfigMenu::RConfigMenu(RSubject* dictionary, std::function<void(const std::string&)> show,
                         std::function<void()> close)
    : show_(std::move(show)), close_(std::move(close)) {
  if (dictionary && dictionary->Attach(this)) subject_ = dictionary;
}

RConfigMenu::~RConfigMenu() { End(); }

void RConfigMenu::End() {
  if (subject_) subject_->Detach(this);
  subject_ = nullptr;
}

void RConfigMenu::Update(RSubject*, uint32_t code, void*) {
  if (code != kNoteRereadBegins || !subject_) return;
  // Detaching first means a later reread note does nothing.
  End();
  // The screen may end this menu while it closes: nothing of it is used afterwards.
  std::function<void(const std::string&)> show = show_;
  std::function<void()> close = close_;
  if (show) show(std::string(ConsoleString(kStrConfigMenuClosed)));
  if (close) close();
}

}  // namespace vmr::console
