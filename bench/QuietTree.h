#pragma once
// Options for a main window that watches a process tree holding only an idle
// init, in a temporary folder, with its settings file beside it: only the
// events a bench sends arrive, and no real settings are read or changed.
#include "forms/MainFM.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

inline TMainFormOptions QuietTreeOptions(const QTemporaryDir& dir)
{
  QDir().mkpath(dir.filePath(QStringLiteral("1")));
  QFile stat(dir.filePath(QStringLiteral("1/stat")));
  if (stat.open(QIODevice::WriteOnly))
    stat.write("1 (init) S 0 1 1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 1 1000 10\n");
  TMainFormOptions options;
  options.ProcRoot = dir.path();
  options.SettingsFile = dir.filePath(QStringLiteral("settings.reg"));
  return options;
}
