#pragma once
// The program's texts, and Qt's own (the buttons and captions of its file,
// print and message dialogs), in the user's language.
//
// Contract:
// - For the languages the user asks for, in order (LANGUAGE, then LC_ALL,
//   LC_MESSAGES, LANG, as QLocale::system().uiLanguages() reads them), the
//   first catalogue found is installed: the program's "wendle_<lang>.qm"
//   from `folder`, Qt's "qtbase_<lang>.qm" from Qt's translations folder.
//   Each is looked for on its own, so a language Qt has and the program
//   lacks still gets Qt's dialogs in it.
// - English is the language of the source texts: it needs no catalogue, and
//   a locale without one (C, C.UTF-8, en_*) shows the texts as written.
// - Call once, after the application object exists and before any window
//   is made; the translators live as long as the application.
#include <QString>

class QCoreApplication;

void InstallTranslations(QCoreApplication& app, const QString& folder);

// Where the program's catalogues lie: "translations" beside the executable
// (in the build tree and where the package installs it).
QString TranslationsFolder();
