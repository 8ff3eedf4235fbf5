#pragma once
// The About dialog: name, version, which capture runs, copyright and the
// maker's two links.
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class AboutForm;
}

class TAboutForm : public QDialog {
  Q_OBJECT
public:
  explicit TAboutForm(QWidget* parent = nullptr);
  ~TAboutForm() override;

  Ui::AboutForm& Controls() { return *ui; }

  // The address the e-mail link writes to, with its subject.
  static QString SupportMailto();

public slots:
  void lblURLClick();
  void lblEmailClick();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FormCreate();
  std::unique_ptr<Ui::AboutForm> ui;
};

// Shows a fresh About dialog modally over `parent` and frees it on every way
// out. Which capture runs is a line of its own, `capture` (none when empty),
// with `captureDetail` as its tooltip.
void ShowAboutForm(QWidget* parent = nullptr, const QString& capture = {}, const QString& captureDetail = {});
