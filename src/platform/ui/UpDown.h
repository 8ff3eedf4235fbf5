#pragma once
// An up-down control attached to a line edit: two arrow buttons that step a
// whole number between Min and Max and write it into the edit as plain
// digits. The Up and Down keys in the edit step it the same way. The value
// starts from the edit's text when that is a whole number, otherwise from
// the last position; it never wraps around at the ends.
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QToolButton;

class TUpDown : public QWidget {
  Q_OBJECT
public:
  explicit TUpDown(QWidget* parent = nullptr);

  void SetAssociate(QLineEdit* edit);
  QLineEdit* Associate() const;
  void SetRange(int min, int max);
  void SetPosition(int position);
  int Position() const { return FPosition; }
  int Min() const { return FMin; }
  int Max() const { return FMax; }

  // Steps by `delta` and writes the result into the associated edit.
  void Step(int delta);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  QToolButton* FUp;
  QToolButton* FDown;
  QPointer<QLineEdit> FAssociate;
  // Compared in the event filter, which also sees the edit while it is
  // being destroyed, when it is no longer a QLineEdit.
  QObject* FAssociateObject = nullptr;
  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
};
