#pragma once
// Points the user's configuration folder at a fresh temporary folder for the
// whole test process, so that tests neither read nor change real settings.
#include <QTemporaryDir>
#include <QtGlobal>

inline QString IsolateUserConfig()
{
  static QTemporaryDir dir;
  qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
  return dir.path();
}
