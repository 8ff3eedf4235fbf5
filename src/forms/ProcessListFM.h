#pragma once
// The normal-process list editor and the input box it uses. The editor works
// on a copy in its list box; the list changes only when it ends with OK.
#include "model/NormalProcessList.h"
#include <QDialog>
#include <QPoint>
#include <QRect>
#include <memory>

namespace Ui {
class FormProcessList;
}
class QListWidget;
class QPaintDevice;

class TFormProcessList : public QDialog {
  Q_OBJECT
public:
  explicit TFormProcessList(QWidget* parent = nullptr);
  ~TFormProcessList() override;

  Ui::FormProcessList& Controls() { return *ui; }

  // The list box's items in order, each followed by CR LF.
  QString ItemsText() const;
  // Empties the list box and adds every line of `text` at its sorted place.
  void SetItemsText(const QString& text);

public slots:
  void btnAddClick();
  void btnDeleteClick();
  void btnRestoreClick();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void AddItem(const QString& name);

  std::unique_ptr<Ui::FormProcessList> ui;
  TNormalProcessList FOrder;  // the comparison the list box sorts by
};

// Shows the editor over `parent` and, on OK, replaces `list` by its result.
void EditProcessList(TNormalProcessList& list, QWidget* parent = nullptr);

// Deletes the selected items of a list box: every selected one when it
// allows several, otherwise the current one.
void DeleteSelectedItems(QListWidget* listBox);

// The average letter width (52 letters, integer division) and the line
// height of a font, in pixels.
QPoint GetAveCharSize(const QFont& font);

// (a * b + c / 2) / c: a * b / c rounded, halves up, for values >= 0.
int MulDiv(int a, int b, int c);

// Where the input box puts its controls, from the average letter size and
// the sizes its label and entry field take.
struct TInputBoxLayout {
  int ClientWidth;
  int LabelMaxWidth;
  QPoint LabelPos;
  QRect Field;
  QRect OkButton;
  QRect CancelButton;
  int ClientHeight;
};
TInputBoxLayout InputBoxLayout(QPoint aveCharSize, QSize labelSize, int fieldHeight);

// Asks for a name: upper-case entry of at most 255 characters. True and
// `value` set when the user confirms with OK; false and `value` untouched
// otherwise.
bool InputProcessName(const QString& caption, const QString& prompt, QString& value, QWidget* parent = nullptr);
