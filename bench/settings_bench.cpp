// Reads and saves a settings file of the given size made of valid keys, as
// the program's start and close do, and prints the time and peak memory.
//
//   settings_bench MB
//
// Run it for two sizes side by side: linear work shows as a time ratio near
// the size ratio.
#include "platform/registry/Registry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {
long PeakKb()
{
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').value(0).toLong();
  return 0;
}
}  // namespace

int main(int argc, char** argv)
{
  const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 10;
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("Wendle.reg"));
  {
    // Half in one key of many values, half in many keys of a few values.
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
      return 1;
    out.write("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm]\n");
    const qint64 half = megabytes << 19;
    qint64 written = 0;
    for (qint64 i = 0; written < half; ++i)
      written += out.write(QStringLiteral("\"Value%1\"=\"some text of the value %1\"\n").arg(i).toUtf8());
    for (qint64 k = 0; written < 2 * half; ++k) {
      written += out.write(QStringLiteral("\n[HKEY_CURRENT_USER\\Software\\Quistel\\Bulk\\Key%1]\n").arg(k).toUtf8());
      for (int v = 0; v < 8; ++v)
        written += out.write(QStringLiteral("\"V%1\"=dword:%2\n").arg(v).arg(k, 8, 16, QChar(u'0')).toUtf8());
    }
  }
  const qint64 bytes = QFile(file).size();
  const long before = PeakKb();
  QElapsedTimer t;
  t.start();
  TRegistry reg(file);
  const bool found = reg.ValueExists(QStringLiteral("Software\\Quistel\\Wendle\\MainForm"), QStringLiteral("Value0"));
  const qint64 readMs = t.restart();
  reg.WriteInteger(QStringLiteral("Software\\Quistel\\Wendle\\MainForm"), QStringLiteral("FormVersion"), 0);
  reg.Flush();
  const qint64 saveMs = t.elapsed();
  std::printf("settings file of %.1f MB: read %lld ms, save (read again, merge, write) %lld ms, "
              "peak memory %.0f MB (%.0f MB before reading)%s\n",
              double(bytes) / 1e6, static_cast<long long>(readMs), static_cast<long long>(saveMs),
              double(PeakKb()) / 1024, double(before) / 1024, found ? "" : " -- NOT READ");
  return found ? 0 : 1;
}
