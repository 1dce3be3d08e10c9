/*
 * Implements the console core's question and wait-cursor ports with Qt. Ask builds a modal
 * QMessageBox titled with the tray tip text, maps the core's icon and button sets onto Qt's, and
 * turns the pressed button back into a BoxAnswer. SetWaitCursor pushes onto or empties Qt's
 * override cursor stack.
 */
#include "console/monitor/ui/qt_ports.h"

#include <QApplication>
#include <QMessageBox>

#include "console/core/files/string_table.h"
#include "console/monitor/ui/pictures.h"

namespace vmr::console::ui {

QString BoxTitle() { return Tr(kStrTrayTip); }

BoxAnswer QtQuestionPort::Ask(const std::string& text, BoxButtons buttons, BoxIcon icon) {
  QMessageBox box(parent_);
  box.setWindowTitle(BoxTitle());
  box.setText(FromStd(text));
  switch (icon) {
    case BoxIcon::kNone: box.setIcon(QMessageBox::NoIcon); break;
    case BoxIcon::kInformation: box.setIcon(QMessageBox::Information); break;
    case BoxIcon::kQuestion: box.setIcon(QMessageBox::Question); break;
    case BoxIcon::kExclamation: box.setIcon(QMessageBox::Warning); break;
  }
  QMessageBox::StandardButtons set;
  // Escape presses Cancel unless the set has none: for kOk it presses Ok and for kYesNo it presses
  // No.
  QMessageBox::StandardButton escape = QMessageBox::Cancel;
  switch (buttons) {
    case BoxButtons::kOk: set = QMessageBox::Ok; escape = QMessageBox::Ok; break;
    case BoxButtons::kOkCancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
    case BoxButtons::kYesNo: set = QMessageBox::Yes | QMessageBox::No; escape = QMessageBox::No; break;
    case BoxButtons::kYesNoCancel: set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
  }
  box.setStandardButtons(set);
  box.setEscapeButton(escape);
  switch (box.exec()) {
    case QMessageBox::Ok: return BoxAnswer::kOk;
    case QMessageBox::Yes: return BoxAnswer::kYes;
    case QMessageBox::No: return BoxAnswer::kNo;
    // Any other result, such as Cancel or a box closed by Escape, reads as No for a Yes/No box and
    // as Cancel otherwise.
    default: return buttons == BoxButtons::kYesNo ? BoxAnswer::kNo : BoxAnswer::kCancel;
  }
}

void QtQuestionPort::Beep() { QApplication::beep(); }

void QtWaitCursor::SetWaitCursor(bool on) {
  // Each call with on pushes one more override cursor.
  if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

}  // namespace vmr::console::ui
