// Writes a settings file of 200 values that all carry the same round number.
//   reg_writer FILE        over and over until killed
//   reg_writer FILE once   one round; a failed save is printed, status 1
#include "platform/registry/Registry.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

int main(int argc, char** argv)
{
  if (argc < 2)
    return 2;
  const bool once = argc > 2 && std::strcmp(argv[2], "once") == 0;
  TRegistry reg(QString::fromLocal8Bit(argv[1]));
  const QString key = QStringLiteral("Software\\Quistel\\Wendle\\MainForm");
  for (qint32 round = 1;; ++round) {
    for (int i = 0; i < 200; ++i)
      reg.WriteString(key, QStringLiteral("Value%1").arg(i), QStringLiteral("round %1 ").arg(round).repeated(20));
    reg.WriteInteger(key, QStringLiteral("Round"), round);
    if (!once) {
      reg.Flush();
      continue;
    }
    try {
      reg.Flush();
      return 0;
    } catch (const std::runtime_error& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
}
