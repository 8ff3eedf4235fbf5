#include "forms/MainFM.h"
#include "platform/ui/Application.h"
#include <QIcon>

int main(int argc, char** argv)
{
  TApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Wendle"));
  QGuiApplication::setDesktopFileName(QStringLiteral("wendle"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/wendle.svg")));

  TMainForm form;
  if (!form.ShowMainForm())
    return 0;
  form.show();
  return app.exec();
}
