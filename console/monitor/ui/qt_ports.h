// The screen ports of the console core, implemented with Qt: the question box, the
// wait cursor and help.
#pragma once

#include <QWidget>

#include "console/core/sessions/screen_ports.h"

namespace vmr::console::ui {

class QtQuestionPort : public QuestionPort {
 public:
  explicit QtQuestionPort(QWidget* parent = nullptr) : parent_(parent) {}
  BoxAnswer Ask(const std::string& text, BoxButtons buttons, BoxIcon icon) override;
  void Beep() override;
  void SetParent(QWidget* parent) { parent_ = parent; }

 private:
  QWidget* parent_;
};

class QtWaitCursor : public WaitCursorPort {
 public:
  void SetWaitCursor(bool on) override;
};

// The window title of every message box.
QString BoxTitle();

}  // namespace vmr::console::ui
