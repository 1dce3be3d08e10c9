/*
 * Builds the process-wide message boxes on QMessageBox and hands out a reference to them, so tests
 * can overwrite any of the three members.
 */
#include "console/monitor/ui/settings/settings_ui.h"

#include <QMessageBox>

namespace vmr::console::ui {

MessageBoxes& Boxes() {
  // A function-local static is built once, on the first call. Every caller gets the same object,
  // so a member assigned through the reference holds for all later calls.
  static MessageBoxes boxes{
      [](QWidget* parent, const QString& text) {
        // A failure ("Error! ...") is not information: it carries the error icon.
        if (text.startsWith(QLatin1String("Error!")))
          QMessageBox::critical(parent, QString(), text);
        else
          QMessageBox::information(parent, QString(), text);
      },
      [](QWidget* parent, const QString& text) {
        return QMessageBox::question(parent, QString(), text) == QMessageBox::Yes;
      },
      [](QWidget* parent, const QString& text) {
        // OK is the default button, so Enter confirms.
        return QMessageBox::question(parent, QString(), text, QMessageBox::Ok | QMessageBox::Cancel,
                                     QMessageBox::Ok) == QMessageBox::Ok;
      }};
  return boxes;
}

}  // namespace vmr::console::ui
