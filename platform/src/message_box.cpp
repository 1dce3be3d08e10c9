/*
 * Sends message boxes to the installed port or, when none is installed, to a fallback that asks
 * nobody. The fallback reports the text as an event and prints it to stderr, then returns the
 * answer that the box's default button would give. ShowMessageBox reads the installed port on
 * every call, so InstallMessageBoxPort can swap ports at any time. No port is ever deleted here.
 */
#include "platform/message_box.h"

#include <atomic>
#include <cstdio>

#include "platform/event_log.h"

namespace vmr::platform {
namespace {

std::atomic<MessageBoxPort*> g_installed{nullptr};

LogMessageBox& TheLogMessageBox() {
  static LogMessageBox* port = new LogMessageBox;  // never destroyed: usable at exit
  return *port;
}

EventType TypeOfIcon(uint32_t style) {
  switch (style & kMbIconMask) {
    case kMbIconError: return EventType::kError;
    case kMbIconWarning: return EventType::kWarning;
    default: return EventType::kInformation;
  }
}

}  // namespace

int DefaultAnswer(uint32_t style) {
  int buttons[3] = {kIdOk, 0, 0};
  switch (style & kMbButtonMask) {
    case kMbOkCancel: buttons[0] = kIdOk; buttons[1] = kIdCancel; break;
    case kMbYesNoCancel: buttons[0] = kIdYes; buttons[1] = kIdNo; buttons[2] = kIdCancel; break;
    case kMbYesNo: buttons[0] = kIdYes; buttons[1] = kIdNo; break;
    default: break;  // kMbOk, and sets this port does not know, answer OK
  }
  int index = 0;
  if ((style & kMbDefButtonMask) == kMbDefButton2) index = 1;
  if ((style & kMbDefButtonMask) == kMbDefButton3) index = 2;
  // A set with fewer buttons than the chosen default falls back to the first button: kMbOk with
  // kMbDefButton2 picks index 1, which holds 0, so the answer is kIdOk.
  return buttons[index] != 0 ? buttons[index] : buttons[0];
}

int LogMessageBox::Show(const std::string& text, const std::string& caption, uint32_t style) {
  // With an empty caption the line is the text alone, with no ": " before it.
  const std::string line = caption.empty() ? text : caption + ": " + text;
  ReportEvent("", TypeOfIcon(style), line);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  return DefaultAnswer(style);
}

int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t style) {
  MessageBoxPort* port = g_installed.load(std::memory_order_acquire);
  return (port != nullptr ? *port : TheLogMessageBox()).Show(text, caption, style);
}

void InstallMessageBoxPort(MessageBoxPort* port) {
  g_installed.store(port, std::memory_order_release);
}

}  // namespace vmr::platform
