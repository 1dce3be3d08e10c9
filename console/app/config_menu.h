// The configuration popup menu that the main window puts into its View popup while a
// Storage Configuration window is the active child: where the object menu goes, and
// the observer that closes it when the configuration it shows changes.
//
// What a caller may rely on: PlaceConfigMenu is the whole rule for the View popup
// (its fifth item is the object menu when there is one). An RConfigMenu follows the
// subject it is given (the store's server dictionary) from construction until End or
// its destruction; while open, the first "configuration changed" notification shows
// string 61477 once and asks the screen to close the menu; later ones do nothing.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "console/core/model/subject.h"

namespace vmr::console {

// The View popup has four commands of its own; the object menu is its fifth item.
inline constexpr int kConfigMenuPosition = 4;

enum class ConfigMenuPlacement {
  kNone,          // leave the popup as it is
  kReplaceFifth,  // the object menu takes the fifth item's place
  kAppend,        // the object menu goes at the end
  kRemoveFifth,   // the old object menu goes, nothing comes
};

// `items`: the popup's items as it opens; `filled`: an object menu was built.
ConfigMenuPlacement PlaceConfigMenu(int items, bool filled);

class RConfigMenu : public RObserver {
 public:
  // `show` gets the message's text, `close` asks the screen to close the menu; either
  // may be empty. A null subject is followed by nothing.
  RConfigMenu(RSubject* dictionary, std::function<void(const std::string&)> show,
              std::function<void()> close);
  ~RConfigMenu() override;
  RConfigMenu(const RConfigMenu&) = delete;
  RConfigMenu& operator=(const RConfigMenu&) = delete;

  // The menu loop ended: the menu no longer listens.
  void End();
  bool Open() const { return subject_ != nullptr; }

  void Update(RSubject* subject, uint32_t code, void* data) override;

 private:
  RSubject* subject_ = nullptr;
  std::function<void(const std::string&)> show_;
  std::function<void()> close_;
};

}  // namespace vmr::console
