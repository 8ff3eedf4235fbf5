#pragma once
// Answers the next modal message box as a user would, from a timer, and
// remembers what it showed. Lets a test go through code that runs a modal
// loop (exec) without blocking.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>

class TModalAnswer : public QObject {
public:
  explicit TModalAnswer(QMessageBox::StandardButton answer = QMessageBox::Ok) : FAnswer(answer)
  {
    connect(&FTimer, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box)
        return;
      ++Shown;
      Text = box->text();
      Format = box->textFormat();
      Title = box->windowTitle();
      Icon = box->icon();
      Buttons = box->standardButtons();
      ParentVisible = box->parentWidget() && box->parentWidget()->isVisible();
      if (QAbstractButton* b = box->button(FAnswer))
        b->click();
      else
        box->reject();
    });
    FTimer.start(10);
  }

  int Shown = 0;
  QString Text;
  Qt::TextFormat Format = Qt::AutoText;
  QString Title;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons Buttons;
  bool ParentVisible = false;

private:
  QMessageBox::StandardButton FAnswer;
  QTimer FTimer;
};

// Runs `action` once on the next modal dialog that opens (other than
// `except`), from a timer, as a user at the keyboard would.
class TOnModal : public QObject {
public:
  explicit TOnModal(std::function<void(QWidget*)> action, QWidget* except = nullptr)
      : FAction(std::move(action)), FExcept(except)
  {
    connect(&FTimer, &QTimer::timeout, this, [this] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w || w == FExcept)
        return;
      FTimer.stop();
      Seen = true;
      FAction(w);
    });
    FTimer.start(10);
  }
  bool Seen = false;

private:
  std::function<void(QWidget*)> FAction;
  QPointer<QWidget> FExcept;
  QTimer FTimer;
};
