// The console's help on the screen: a context pop-up for a menu item (contexts
// kHelpMenuBase + 1 .. kHelpMenuLast) and a small topic window with the title, the
// text and "Close" for a dialog's topic. Topics come from the help file.
//
// What a caller may rely on: every request shows something; a context the file
// has no topic for shows kNoHelpText. The port records the last thing it showed,
// and the topic window runs through `run_topic` (exec unless replaced), so tests
// can look at both without a person.
// User-interface thread only.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QObject>
#include <functional>
#include <string>
#include <string_view>

#include "console/core/files/help_file.h"
#include "console/core/sessions/screen_ports.h"

namespace vmr::console::ui {

inline constexpr std::string_view kNoHelpText = "No help is available for this item.";

class HelpTopicWindow : public QDialog {
  Q_OBJECT
 public:
  HelpTopicWindow(const QString& title, const QString& text, QWidget* parent = nullptr);
  QLabel* Text() const { return text_; }

 private:
  QLabel* text_;
};

class QtHelpPort : public QObject, public HelpPort {
  Q_OBJECT
 public:
  struct Shown {
    uint32_t context = 0;
    bool popup = false;  // a context pop-up rather than a topic window
    std::string title;
    std::string text;
  };

  QtHelpPort(RHelpFile topics, QWidget* parent);
  ~QtHelpPort() override;

  void ShowHelp(uint32_t context) override;
  const Shown& LastShown() const { return last_; }
  const RHelpFile& Topics() const { return topics_; }

  std::function<void(HelpTopicWindow&)> run_topic;

 private:
  RHelpFile topics_;
  QWidget* parent_;
  Shown last_;
};

// The console's help file: kHelpFileName from the first of `folders` that has it,
// else the copy built into the program. A bad file is not used (its error goes to
// the log) and the built-in copy is read instead.
RHelpFile LoadConsoleHelp(const std::vector<std::filesystem::path>& folders);

// Makes the frame's help port: loaded from the message catalogues' folders, owned
// by `frame`, and set as the process-wide port until it goes away.
QtHelpPort* InstallHelpPort(QWidget* frame);

}  // namespace vmr::console::ui
