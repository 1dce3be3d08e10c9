#include "console/widgets/number_spin.h"

#include <QFontMetrics>
#include <QStyleOptionSpinBox>
#include <algorithm>
#include <cstdlib>

namespace vmr::console::widgets {

int HeldSpinStep(double held_seconds) {
  return held_seconds >= 10 ? 10 : held_seconds >= 4 ? 5 : held_seconds >= 2 ? 2 : 1;
}

NumberSpin::NumberSpin(QWidget* parent) : QAbstractSpinBox(parent) {
  // Steps come from step_for_held, not from the base class's own acceleration.
  setAccelerated(false);
}

void NumberSpin::setRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = std::max(minimum, maximum);
  last_ = std::clamp(last_, minimum_, maximum_);
  updateGeometry();
}

void NumberSpin::setValue(int value) {
  last_ = value;
  lineEdit()->setText(QString::number(value));
}

void NumberSpin::stepBy(int steps) {
  // An arrow held down repeats its steps quickly; a pause between them starts afresh.
  constexpr qint64 kRepeatGapMs = 400;
  if (!since_last_.isValid() || since_last_.elapsed() > kRepeatGapMs) held_.start();
  since_last_.start();
  const int step = step_for_held ? step_for_held(static_cast<double>(held_.elapsed()) / 1000.0) : 1;
  bool number = false;
  const int typed = text().trimmed().toInt(&number);
  // From a typed number (a step brings one out of range back into it); from the last
  // good one when the text is none.
  const long long from = number ? typed : last_;
  const long long to = std::clamp<long long>(from + static_cast<long long>(steps) * step, minimum_, maximum_);
  setValue(static_cast<int>(to));
  lineEdit()->selectAll();
}

QAbstractSpinBox::StepEnabled NumberSpin::stepEnabled() const {
  if (isReadOnly()) return StepNone;
  bool number = false;
  const int typed = text().trimmed().toInt(&number);
  if (!number) return StepUpEnabled | StepDownEnabled;
  StepEnabled e = StepNone;
  if (typed < maximum_) e |= StepUpEnabled;
  if (typed > minimum_) e |= StepDownEnabled;
  return e;
}

QSize NumberSpin::sizeHint() const {
  ensurePolished();
  // Room for the widest number of the range and one digit more, beside the arrows.
  const QFontMetrics fm(font());
  const int digits = static_cast<int>(QString::number(std::max(std::abs(minimum_), std::abs(maximum_))).size()) + 1;
  const int text_width = fm.horizontalAdvance(QString(digits, QLatin1Char('9')));
  QStyleOptionSpinBox option;
  initStyleOption(&option);
  const QSize content(text_width + 8, lineEdit()->sizeHint().height());
  return style()->sizeFromContents(QStyle::CT_SpinBox, &option, content, this);
}

}  // namespace vmr::console::widgets
