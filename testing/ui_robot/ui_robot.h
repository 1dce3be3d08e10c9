// A test's hands on a running Qt program: a Qt generic plugin that a test loads into
// the installed program it starts (QT_PLUGIN_PATH, QT_QPA_GENERIC_PLUGINS=vmruirobot;
// testing/robot_program.h does so), so the program runs as shipped and is driven only
// through its widgets. It works
// through the script in $VMR_UI_ROBOT_SCRIPT, one step a line, each within 30 s:
//   trigger TEXT  an enabled action of that text (menus, toolbars) is triggered
//   dialog TITLE  waits for a shown dialog whose title begins with TITLE: the current one
//   fill TEXT     the current dialog's focused line edit (else its first) gets TEXT
//   press TEXT    the current dialog's button of that text is clicked
//   box BUTTON    waits for a message box, logs its text, and clicks its button BUTTON
//   key KEY       presses and releases KEY ("Return", "Escape", "Ctrl+O") in the window
//                 that has the keyboard, at once
//   gone          waits until the current dialog is no longer shown
//   pick N        selects the first N rows of the current dialog's first shown list
//                 that takes several rows
//   shot NAME     reads the shown message box back from the screen a second after it
//                 showed, saves it as shots/NAME.png beside the log and logs "shot NAME
//                 colours N", N its colours counted up to 16 (1: a box drawn blank)
// Texts compare without '&', without a shortcut after a tab and without a trailing
// "...". Each step is logged in $VMR_UI_ROBOT_LOG as "ok <step>", a message box as
// "box <text>" (line feeds as "\n"), then "done", or "fail <step>" where it stopped.
// Clicks and triggers are queued, so a dialog they open runs its own loop while the
// robot goes on.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace vmr::testing {

class UiRobot : public QObject {
 public:
  UiRobot(const QString& script, const QString& log);

 private:
  void Tick();
  bool Step(const QString& verb, const QString& arg);  // true when the step is done
  void Log(const QString& line);

  QStringList steps_;
  int next_ = 0;
  QFile log_;
  QTimer timer_;
  QElapsedTimer step_time_;
  QPointer<QWidget> dialog_;  // a dialog may go while the robot holds it
  QPointer<QWidget> shown_box_;  // the box "shot" waits on, and since when
  QElapsedTimer shown_since_;
};

}  // namespace vmr::testing
