// Writes a settings file over and over until killed: every flush holds 200
// values that all carry the same round number.
#include "platform/registry/Registry.h"
#include <cstdlib>

int main(int argc, char** argv)
{
  if (argc < 2)
    return 2;
  TRegistry reg(QString::fromLocal8Bit(argv[1]));
  const QString key = QStringLiteral("Software\\Quistel\\Wendle\\MainForm");
  for (qint32 round = 1;; ++round) {
    for (int i = 0; i < 200; ++i)
      reg.WriteString(key, QStringLiteral("Value%1").arg(i), QStringLiteral("round %1 ").arg(round).repeated(20));
    reg.WriteInteger(key, QStringLiteral("Round"), round);
    reg.Flush();
  }
}
