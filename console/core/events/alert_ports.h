// What the event model needs from outside the model: the screen (beeps, a flashing
// title bar, message boxes and the modal critical-event window), which the Qt layer
// implements, and the notification manager, which the binding to the notification
// library implements. Tests replace both.
//
// Every call comes from the console's user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vmr::console {

class AlertPort {
 public:
  virtual ~AlertPort() = default;
  virtual bool MainWindowExists() = 0;
  virtual bool MainWindowMinimized() = 0;
  // The default system sound.
  virtual void Beep() = 0;
  // Inverts the main window's title bar, brings the active window to the
  // foreground and inverts its title bar too.
  virtual void FlashTitleBar() = 0;
  // An information box with an OK button; returns when it is closed.
  virtual void ShowMessage(const std::string& text) = 0;
  // Shows the critical-event window modally and returns when it was closed. Timer
  // ticks go on while it is open (the busy-time ones only).
  virtual void RunCriticalEventWindow(const std::string& title, const std::string& text) = 0;
  // Closes a critical-event window that is open (the console is shutting down).
  virtual void CloseCriticalEventWindow() = 0;
};

// Severity masks of forwarded events.
inline constexpr uint8_t kMailMaskCritical = 1;
inline constexpr uint8_t kMailMaskWarning = 2;
inline constexpr uint8_t kMailMaskOther = 4;
// The control record sent after a critical-event window was closed.
inline constexpr uint8_t kControlCriticalSeen = 2;
// Forwarded texts are this long, their end included.
inline constexpr size_t kMailTextSize = 512;

class NotificationPort {
 public:
  virtual ~NotificationPort() = default;
  virtual bool Usable() = 0;
  // `text` is kMailTextSize bytes, zero-terminated within them.
  virtual bool QueueEvent(std::string_view text, uint8_t severity_mask) = 0;
  virtual bool QueueControl(uint8_t code) = 0;
};

// The notification manager reached through the console's binding (theHeraldLink);
// unusable while there is none.
class HeraldNotificationPort : public NotificationPort {
 public:
  bool Usable() override;
  bool QueueEvent(std::string_view text, uint8_t severity_mask) override;
  bool QueueControl(uint8_t code) override;
};

}  // namespace vmr::console
