#include "AboutFM.h"
#include "BuildSettings.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/FormScale.h"
#include "ui_AboutFM.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::AboutForm>())
{
  ui->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  QFont title(QStringLiteral("Arial Black"));
  title.setPixelSize(16);
  title.setBold(true);
  ui->lblTitle->setFont(title);
  // Navy and blue on a light dialog; on a dark one, navy would vanish: the
  // title and links take the palette's link colour, made readable.
  const QColor window = palette().color(QPalette::Window);
  const QColor linkColor = IsDark(window) ? ReadableOn(palette().color(QPalette::Link), window) : QColor(0, 0, 255);
  QPalette titlePalette = ui->lblTitle->palette();
  titlePalette.setColor(QPalette::WindowText, IsDark(window) ? linkColor : QColor(0, 0, 128));
  ui->lblTitle->setPalette(titlePalette);

  ui->lblCopyright->setText(QStringLiteral(WENDLE_COPYRIGHT));
  ui->lblURL->setText(QStringLiteral(WENDLE_MAKER_URL));
  ui->lblEmail->setText(QStringLiteral(WENDLE_SUPPORT_EMAIL));
  ui->ImageIcon->setAccessibleName(tr("Wendle icon"));
  for (QLabel* link : {ui->lblURL, ui->lblEmail}) {
    QFont f = link->font();
    f.setUnderline(true);
    link->setFont(f);
    QPalette p = link->palette();
    p.setColor(QPalette::WindowText, linkColor);
    link->setPalette(p);
    link->installEventFilter(this);
  }

  ScaleForm(this, FormScaleFor(font()));
  FitCaptions(this);
  setFixedSize(size());
  connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
  ui->btnOK->setFocus();
  FormCreate();
}

// Defined here, where Ui::AboutForm is complete: the header merely declares it, and unique_ptr
// needs the full type to delete it.
TAboutForm::~TAboutForm() = default;

void TAboutForm::FormCreate()
{
  // Uses the application's icon as it is now, so that has to be set before the form is built.
  ui->ImageIcon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
}

QString TAboutForm::SupportMailto()
{
  return QStringLiteral("mailto:") + QStringLiteral(WENDLE_SUPPORT_EMAIL)
      + QStringLiteral("?Subject=Request for Technical Support - Wendle v1.0");
}

void TAboutForm::lblURLClick()
{
  QDesktopServices::openUrl(QUrl(ui->lblURL->text(), QUrl::TolerantMode));
}

void TAboutForm::lblEmailClick()
{
  // TolerantMode accepts the plain spaces in the subject, which strict parsing would refuse.
  QDesktopServices::openUrl(QUrl(SupportMailto(), QUrl::TolerantMode));
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event)
{
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == ui->lblURL)
      lblURLClick();
    else if (watched == ui->lblEmail)
      lblEmailClick();
  }
  return QDialog::eventFilter(watched, event);
}

void ShowAboutForm(QWidget* parent, const QString& capture, const QString& captureDetail)
{
  TAboutForm form(parent);
  QLabel* line = form.Controls().lblCapture;
  line->setText(capture);
  line->setToolTip(captureDetail);
  line->setVisible(!capture.isEmpty());
  // The constructor fitted the captions before this text was set, so this line is fitted again.
  FitCaption(line);
  form.exec();
}
