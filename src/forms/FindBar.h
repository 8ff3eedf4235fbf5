#pragma once
// The find bar under the event list: a line for words (or a /regular
// expression/), the number of matching rows and a close button. What is typed
// narrows the list's rows at once; the events themselves are all still taken
// in and kept, and closing the bar shows every row again.
#include <QWidget>
#include <functional>

struct TProcessRecord;

class QLabel;
class QLineEdit;
class QToolButton;
class TEventListModel;

class TFindBar : public QWidget {
  Q_OBJECT
public:
  TFindBar(TEventListModel& model, QWidget* parent);

  QLineEdit* Edit() const { return FEdit; }
  QLabel* MatchCount() const { return FCount; }

  // Applies what the line holds (kept from the last time), or drops it
  // with the scope.
  void Find(bool on);
  // Narrows the rows to the records `scope` holds as well, named by
  // `caption` in a button before the line that drops it when pressed.
  void SetScope(const QString& caption, std::function<bool(const TProcessRecord&)> scope);
  QToolButton* ScopeButton() const { return FScope; }

signals:
  // The close button: the owner hides the bar.
  void CloseRequested();

private:
  void ShowCount();

  TEventListModel& FModel;
  QLineEdit* FEdit;
  QLabel* FCount;
  QToolButton* FClose;
  QToolButton* FScope;
  QString FError;  // why the typed expression does not compile
};
