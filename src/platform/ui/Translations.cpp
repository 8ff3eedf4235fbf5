/*
 * Loads Qt's catalogue and then the program's own for the system locale.
 */
#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {
void InstallCatalogue(QCoreApplication& app, const QString& name, const QString& folder)
{
  auto* translator = new QTranslator(&app);
  // A translator with nothing loaded is deleted at once; an installed one stays a child of the
  // application.
  if (translator->load(QLocale::system(), name, QStringLiteral("_"), folder))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
}
}  // namespace

void InstallTranslations(QCoreApplication& app, const QString& folder)
{
  InstallCatalogue(app, QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  // Qt searches the translator installed last first, so the program's texts come before Qt's.
  InstallCatalogue(app, QStringLiteral("wendle"), folder);
}

QString TranslationsFolder()
{
  return QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
}
