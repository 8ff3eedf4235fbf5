#include "CaptureWindow.h"
#include "MainFM.h"
#include "ProcessTreeFM.h"
#include "export/CaptureFile.h"
#include "ui_MainFM.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStyle>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

namespace {
// A file's name is anyone's text: shown as written, never as rich text.
void Warn(QWidget* parent, const QString& text)
{
  QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("CaptureWindow", "Open Capture"), text,
                  QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void MakeReadOnly(TMainForm& form, const QString& path)
{
  Ui::MainForm& ui = form.Controls();
  for (QWidget* w : std::initializer_list<QWidget*>{ui.btnPause, ui.btnClear, ui.cbShowAppStart, ui.cbShowAppStop,
                                                    ui.cbShowAppAccess, ui.cbHideNormalProcesses,
                                                    ui.btnEditProcessList, ui.EditMaxLineCount, ui.UpDownMaxCount})
    w->setEnabled(false);
  const QString name = QFileInfo(path).fileName();
  form.setWindowTitle(QCoreApplication::translate("CaptureWindow", "%1 - %2", "the file's name, the program's")
                          .arg(name, form.windowTitle()));
  ui.lblStarted->setTextFormat(Qt::PlainText);
  form.ShowStartedCaption(QCoreApplication::translate("CaptureWindow", "Capture saved in %1").arg(name));
  ui.lblStarted->setToolTip(Qt::convertFromPlainText(QFileInfo(path).absoluteFilePath()));
}

// Opens each file; what fails is said over `parent`.
void OpenFiles(const QStringList& paths, TMainForm& owner)
{
  for (const QString& path : paths) {
    try {
      OpenCaptureWindow(path, &owner, {});
    } catch (const std::exception& e) {
      Warn(&owner, QString::fromLocal8Bit(e.what()));
    }
  }
}

class TDropFilter : public QObject {
public:
  explicit TDropFilter(TMainForm& form) : QObject(&form), FForm(form) {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (watched != &FForm)
      return false;
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDropEvent*>(event);
      if (!Files(drag->mimeData()).isEmpty()) {
        drag->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      const QStringList files = Files(drop->mimeData());
      if (!files.isEmpty()) {
        drop->acceptProposedAction();
        // After the drop: a box must not open inside the drag's own loop.
        QTimer::singleShot(0, &FForm, [this, files] { OpenFiles(files, FForm); });
        return true;
      }
    }
    return false;
  }

private:
  static QStringList Files(const QMimeData* data)
  {
    QStringList files;
    if (data && data->hasUrls())
      for (const QUrl& url : data->urls())
        if (url.isLocalFile())
          files << url.toLocalFile();
    return files;
  }

  TMainForm& FForm;
};
}  // namespace

TMainForm* OpenCaptureWindow(const QString& path, TMainForm* owner, const TMainFormOptions& given)
{
  TCaptureContents contents = ReadCaptureFile(path);
  // Lines and not one event among them: some other file, not a capture.
  if (contents.Records.empty() && contents.LeftOut == 0 && contents.BadLines > 0)
    throw std::runtime_error(QCoreApplication::translate("CaptureWindow", "\"%1\" is not a Wendle capture: none of "
                                                                          "its lines could be read as an event.")
                                 .arg(path)
                                 .toStdString());
  TMainFormOptions options = given;
  options.CaptureFile = path;
  auto* form = new TMainForm(options, owner);
  form->setWindowFlag(Qt::Window);
  form->setAttribute(Qt::WA_DeleteOnClose);
  if (owner)
    CloseWithOwner(*form, *owner);
  MakeReadOnly(*form, path);
  TEventStore& store = form->Store();
  store.SetPaused(true);  // the popup's exports read a list that holds still
  for (auto& record : contents.Records) {
    store.InsertHead(std::move(record));
    if (store.At(0).EventType != etLost)  // a mark names no process
      form->History().Take(store.At(0));
  }
  form->RefreshEventList();
  // Cascaded, as a desktop places a program's next window: a step right of
  // and below the window it opens from (or, opened alone, its own first
  // place), and one more for each capture window open already.
  int opened = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* other = qobject_cast<TMainForm*>(w); other && other != form && other->IsCapture() && other->isVisible())
      ++opened;
  const int step = form->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
  form->move((owner ? owner->pos() : form->pos()) + QPoint(step, step) * (opened + 1));
  form->show();
  const QString problems = CaptureReadProblems(contents, QFileInfo(path).fileName());
  if (!problems.isEmpty())
    QTimer::singleShot(0, form, [form, problems] { Warn(form, problems); });
  return form;
}

void InstallCaptureOpening(TMainForm& form)
{
  QAction* open = form.PopupMenuRichEdit()->addAction(QCoreApplication::translate("CaptureWindow", "&Open Capture..."));
  open->setObjectName(QStringLiteral("MenuOpenCapture"));
  QObject::connect(open, &QAction::triggered, &form, [&form] {
    const QString path = QFileDialog::getOpenFileName(
        &form, QCoreApplication::translate("CaptureWindow", "Open Capture"), QString(),
        QCoreApplication::translate("CaptureWindow", "JSON Lines Files (*.jsonl *.json);;All Files (*)"));
    if (!path.isEmpty())
      OpenFiles({path}, form);
  });
  form.setAcceptDrops(true);
  form.installEventFilter(new TDropFilter(form));
}
