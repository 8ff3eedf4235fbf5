#pragma once
// A real user of this machine, made for one test (as root) and removed after
// it: no home, no shell, no group but its own.
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <pwd.h>
#include <sys/types.h>

class TTestUser {
public:
  TTestUser()
  {
    Name = QStringLiteral("wendle-t%1").arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    if (QProcess::execute(QStringLiteral("useradd"), {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                                                      QStringLiteral("--user-group"), QStringLiteral("--shell"),
                                                      QStringLiteral("/usr/sbin/nologin"), Name})
        != 0)
      return;
    if (const passwd* p = ::getpwnam(Name.toLocal8Bit().constData())) {
      Uid = p->pw_uid;
      Gid = p->pw_gid;
      Made = true;
    }
  }
  ~TTestUser()
  {
    if (Made)
      QProcess::execute(QStringLiteral("userdel"), {Name});
  }
  TTestUser(const TTestUser&) = delete;
  TTestUser& operator=(const TTestUser&) = delete;

  // The words that run a program as this user: with `capabilities` (such as
  // "net_admin") raised as a file capability would raise them.
  QStringList RunAs(const QString& capabilities = {}) const
  {
    QStringList words{QStringLiteral("--reuid=%1").arg(Uid), QStringLiteral("--regid=%1").arg(Gid),
                      QStringLiteral("--clear-groups")};
    if (!capabilities.isEmpty())
      words << QStringLiteral("--inh-caps=+") + capabilities << QStringLiteral("--ambient-caps=+") + capabilities;
    return words;
  }

  QString Name;
  uid_t Uid = 0;
  gid_t Gid = 0;
  bool Made = false;
};
