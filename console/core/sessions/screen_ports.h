// What the console's views need from the screen beyond the alerts: a question box
// with an answer, the nested wait cursor and the help pop-up. The Qt layer
// implements them; tests script them. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

namespace vmr::console {

enum class BoxButtons { kOk, kOkCancel, kYesNo, kYesNoCancel };
enum class BoxIcon { kNone, kInformation, kQuestion, kExclamation };
enum class BoxAnswer { kOk, kCancel, kYes, kNo };

class QuestionPort {
 public:
  virtual ~QuestionPort() = default;
  // Shows `text` modally and returns the button the administrator chose; closing
  // the box answers the buttons' cancel (kCancel, or kNo for Yes/No).
  virtual BoxAnswer Ask(const std::string& text, BoxButtons buttons, BoxIcon icon) = 0;
  // The default system sound.
  virtual void Beep() = 0;
};

// Help contexts: a menu item's is its command id plus kHelpMenuBase (shown as a
// pop-up beside the item), a dialog's Help button asks for its dialog id plus
// kHelpDialogBase (shown as a topic).
inline constexpr uint32_t kHelpMenuBase = 0x10000;
inline constexpr uint32_t kHelpMenuLast = 0x1FFFF;
inline constexpr uint32_t kHelpDialogBase = 0x20000;
inline constexpr uint32_t kHelpEventDetail = 0x20075;
inline constexpr uint32_t kHelpPassword = 0x2006B;

class HelpPort {
 public:
  virtual ~HelpPort() = default;
  virtual void ShowHelp(uint32_t context) = 0;
};

// The process-wide help port that dialogs use without knowing the frame; null (help
// requests do nothing) until the frame sets it. The frame clears it before the port
// goes away.
inline HelpPort*& ProcessHelpPortSlot() {
  static HelpPort* port = nullptr;
  return port;
}
inline void SetHelpPort(HelpPort* port) { ProcessHelpPortSlot() = port; }
inline HelpPort* GetHelpPort() { return ProcessHelpPortSlot(); }
// A dialog's Help button: shows the topic of `dialog_id` through the process port.
inline void ShowDialogHelp(uint32_t dialog_id) {
  if (HelpPort* port = GetHelpPort()) port->ShowHelp(kHelpDialogBase + dialog_id);
}

// The nested wait cursor: the cursor changes only when the count goes from 0 to 1,
// and is restored when it falls back to 0 or below (the count then starts at 0).
class WaitCursorPort {
 public:
  virtual ~WaitCursorPort() = default;
  virtual void SetWaitCursor(bool on) = 0;
};

class WaitCursorCount {
 public:
  explicit WaitCursorCount(WaitCursorPort* port) : port_(port) {}
  void Begin() {
    if (++count_ == 1 && port_) port_->SetWaitCursor(true);
  }
  void End() {
    if (--count_ <= 0) {
      count_ = 0;
      if (port_) port_->SetWaitCursor(false);
    }
  }
  int Count() const { return count_; }

 private:
  WaitCursorPort* port_;
  int count_ = 0;
};

}  // namespace vmr::console
