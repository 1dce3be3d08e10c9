// Message boxes of programs that may have no screen (services, the launcher, the
// relays). A program shows its boxes through the installed port: by default the
// text goes to the event log and to standard error and the box is answered with its
// default button at once; the console installs a port that shows real dialogs.
//
// What a caller may rely on: ShowMessageBox may be called from any thread and
// returns one of the answers below, always one of the box's own buttons. The
// installed port decides whether it blocks until the user answers.
#pragma once

#include <cstdint>
#include <string>

namespace vmr::platform {

// Style: one button set, at most one icon, the default button, and flags.
inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbOkCancel = 0x1;
inline constexpr uint32_t kMbYesNoCancel = 0x3;
inline constexpr uint32_t kMbYesNo = 0x4;
inline constexpr uint32_t kMbButtonMask = 0xf;
inline constexpr uint32_t kMbIconError = 0x10;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbIconWarning = 0x30;
inline constexpr uint32_t kMbIconInformation = 0x40;
inline constexpr uint32_t kMbIconMask = 0xf0;
inline constexpr uint32_t kMbDefButton2 = 0x100;
inline constexpr uint32_t kMbDefButton3 = 0x200;
inline constexpr uint32_t kMbDefButtonMask = 0xf00;
inline constexpr uint32_t kMbSetForeground = 0x10000;

// Answers.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

class MessageBoxPort {
 public:
  virtual ~MessageBoxPort() = default;
  virtual int Show(const std::string& text, const std::string& caption, uint32_t style) = 0;
};

// The answer of the box's default button (the first unless kMbDefButton2 or 3 names
// an existing one).
int DefaultAnswer(uint32_t style);

// The port for programs without a screen: writes "caption: text" to the event log
// (under the program's name, as an error, warning or information entry after the
// icon) and to standard error, and answers DefaultAnswer(style).
class LogMessageBox final : public MessageBoxPort {
 public:
  int Show(const std::string& text, const std::string& caption, uint32_t style) override;
};

// Shows the box through the installed port (LogMessageBox unless one was installed).
int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t style);

// Installs `port` for the whole process (nullptr restores LogMessageBox). The caller
// keeps ownership and keeps it alive while it is installed.
void InstallMessageBoxPort(MessageBoxPort* port);

}  // namespace vmr::platform
