/*
 * Button clicks and the edit's Up and Down keys both end in Step, which rereads the edit's text,
 * adds the delta and leaves it to SetPosition to store the value and write it back. An event
 * filter on the edit catches the keys.
 */
#include "UpDown.h"
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

TUpDown::TUpDown(QWidget* parent) : QWidget(parent), FUp(new QToolButton(this)), FDown(new QToolButton(this))
{
  FUp->setArrowType(Qt::UpArrow);
  FDown->setArrowType(Qt::DownArrow);
  FUp->setAccessibleName(tr("Up"));
  FDown->setAccessibleName(tr("Down"));
  for (QToolButton* b : {FUp, FDown}) {
    b->setAutoRepeat(true);
    // A click leaves the keyboard focus where it was, so typing in the edit goes on.
    b->setFocusPolicy(Qt::NoFocus);
  }
  connect(FUp, &QToolButton::clicked, this, [this] { Step(+1); });
  connect(FDown, &QToolButton::clicked, this, [this] { Step(-1); });
}

void TUpDown::SetAssociate(QLineEdit* edit)
{
  if (FAssociate)
    FAssociate->removeEventFilter(this);
  FAssociate = edit;
  FAssociateObject = edit;
  if (edit)
    edit->installEventFilter(this);
}

QLineEdit* TUpDown::Associate() const
{
  return FAssociate;
}

void TUpDown::SetRange(int min, int max)
{
  FMin = min;
  FMax = max;
  // Only the stored position is clamped here; the edit's text stays until the next write.
  FPosition = qBound(FMin, FPosition, FMax);
}

void TUpDown::SetPosition(int position)
{
  FPosition = qBound(FMin, position, FMax);
  if (FAssociate)
    FAssociate->setText(QString::number(FPosition));
}

void TUpDown::Step(int delta)
{
  if (FAssociate) {
    bool ok = false;
    const int fromText = FAssociate->text().trimmed().toInt(&ok);
    // Clamped before the step: with 0 to 100, a typed 250 goes Down to 99, not to 100.
    if (ok)
      FPosition = qBound(FMin, fromText, FMax);
  }
  SetPosition(qBound(FMin, FPosition + delta, FMax));
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == FAssociateObject && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? +1 : -1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TUpDown::resizeEvent(QResizeEvent*)
{
  const int half = height() / 2;
  FUp->setGeometry(0, 0, width(), half);
  // The lower button takes the odd pixel: a height of 21 gives 10 and 11.
  FDown->setGeometry(0, half, width(), height() - half);
}
