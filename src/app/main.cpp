#include "forms/MainFM.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv)
{
  TApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Wendle"));

  TMainForm form;
  if (!form.ShowMainForm())
    return 0;
  form.show();
  return app.exec();
}
