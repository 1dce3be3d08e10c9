// A number edit with its spin control: the arrows (and the Up and Down keys) step
// the number within a range, but what the administrator types stays exactly as
// typed, out of range or not. The dialog that owns it reads the text when it is
// accepted and refuses a bad number with its own message; nothing is clamped,
// cut or put back behind the administrator's back (a QSpinBox would).
#pragma once

#include <QAbstractSpinBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <functional>

namespace vmr::console::widgets {

// The steps of a spin control whose arrow is held: 1 at first, 2 after 2 seconds, 5
// after 4 and 10 after 10.
int HeldSpinStep(double held_seconds);

class NumberSpin : public QAbstractSpinBox {
  Q_OBJECT
 public:
  explicit NumberSpin(QWidget* parent = nullptr);

  // The range the arrows step within (the text itself is not limited by it).
  void setRange(int minimum, int maximum);
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  // Shows `value` as the text.
  void setValue(int value);
  QLineEdit* Edit() const { return lineEdit(); }

  // How far one step goes after an arrow has been held for that many seconds
  // (unset: always 1).
  std::function<int(double held_seconds)> step_for_held;

  void stepBy(int steps) override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  StepEnabled stepEnabled() const override;

 private:
  int minimum_ = 0;
  int maximum_ = 99;
  int last_ = 0;  // the last number shown or read, where a step starts when the text is no number
  QElapsedTimer held_;
  QElapsedTimer since_last_;
};

}  // namespace vmr::console::widgets
