// What the settings widgets share: their texts as QString, and the message boxes
// they show, which tests replace with recorders (a modal box would stop a test).
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "console/monitor/settings/texts/settings_texts.h"

namespace vmr::console::ui {

inline QString Text(uint32_t id) {
  auto t = SettingsString(id);
  return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}
inline QString Ctl(uint32_t dialog, uint32_t control) {
  auto t = DialogText(dialog, control);
  return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}
inline QString Q(const std::string& s) { return QString::fromStdString(s); }

struct MessageBoxes {
  // An information or error box with OK; a text that begins with "Error!" is shown
  // with the error icon, any other with the information icon.
  std::function<void(QWidget* parent, const QString& text)> inform;
  // A question with Yes and No; true for Yes.
  std::function<bool(QWidget* parent, const QString& text)> ask;
  // A confirmation with OK and Cancel and the question icon; true for OK.
  std::function<bool(QWidget* parent, const QString& text)> confirm;
};
// The boxes in use (QMessageBox unless replaced).
MessageBoxes& Boxes();

}  // namespace vmr::console::ui
