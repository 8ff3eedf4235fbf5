#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// How long a start waits for the running instance to take its request.
constexpr int kAnswerMs = 5000;
const QByteArray kRequest = "show ";
const QByteArray kAnswer = "shown\n";

// $XDG_RUNTIME_DIR where it is this user's own folder of mode 0700: no
// other user can put a socket there that a start would talk to.
QString RuntimeFolder()
{
  const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  struct stat st {};
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || ::stat(QFile::encodeName(folder).constData(), &st) != 0
      || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return {};
  return folder;
}
}  // namespace

QString TSingleInstance::SocketPath(const QString& key)
{
  const QString folder = RuntimeFolder();
  if (folder.isEmpty())
    return {};
  const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  return folder + QStringLiteral("/wendle-") + QString::fromLatin1(hash);
}

TSingleInstance::TSingleInstance(const QString& key, QObject* parent) : QObject(parent)
{
  const QString path = SocketPath(key);
  if (path.isEmpty()) {
    FAlone = QStringLiteral("no runtime folder of this user's own (XDG_RUNTIME_DIR)");
    return;
  }
  QLockFile lock(path + QStringLiteral(".lock"));
  if (!lock.tryLock(2 * kAnswerMs)) {
    FAlone = QStringLiteral("%1.lock stays locked").arg(path);
    return;
  }
  {
    QLocalSocket running;
    running.connectToServer(path);
    if (running.waitForConnected(kAnswerMs)) {
      running.write(kRequest + qgetenv("XDG_ACTIVATION_TOKEN").toBase64() + '\n');
      while (!running.canReadLine() && running.waitForReadyRead(kAnswerMs)) {
      }
      if (running.canReadLine() && running.readLine() == kAnswer) {
        FAnotherIsRunning = true;
      } else {
        // Hung, or about to end: its socket stays, as it may yet answer.
        FAlone = QStringLiteral("the Wendle that runs with these settings does not answer");
      }
      return;
    }
  }
  // Nobody answers: what is left is a socket of a run that ended.
  QLocalServer::removeServer(path);
  FServer = new QLocalServer(this);
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  if (!FServer->listen(path)) {
    FAlone = FServer->errorString();
    delete std::exchange(FServer, nullptr);
    return;
  }
  connect(FServer, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* asking = FServer->nextPendingConnection()) {
      connect(asking, &QLocalSocket::disconnected, asking, &QObject::deleteLater);
      QTimer::singleShot(kAnswerMs, asking, [asking] { asking->abort(); });
      connect(asking, &QLocalSocket::readyRead, this, [this, asking] {
        if (!asking->canReadLine())
          return;
        const QByteArray line = asking->readLine().trimmed();
        if (!line.startsWith(kRequest.trimmed())) {
          asking->abort();
          return;
        }
        TakeRequest(asking, QByteArray::fromBase64(line.mid(kRequest.size())));
      });
    }
  });
}

TSingleInstance::~TSingleInstance() = default;

void TSingleInstance::Serve(std::function<void(const QByteArray&)> show)
{
  FShow = std::move(show);
  if (FWaiting.isEmpty())
    return;
  FShow(FWaitingToken);
  for (const QPointer<QLocalSocket>& asking : std::exchange(FWaiting, {}))
    if (asking)
      Answer(*asking);
}

void TSingleInstance::TakeRequest(QLocalSocket* asking, const QByteArray& token)
{
  if (FShow) {
    FShow(token);
    Answer(*asking);
    return;
  }
  // No window yet: the answer waits for it, and never comes from a run that
  // ends without one (the start that asked then runs alone).
  FWaiting << asking;
  FWaitingToken = token;
}

void TSingleInstance::Answer(QLocalSocket& asking)
{
  asking.write(kAnswer);
  asking.disconnectFromServer();
}

void TSingleInstance::ShowWindow(QWidget& window, const QByteArray& token)
{
  // Wayland gives focus to a window that shows the token of the start the
  // user made; Qt takes it from the environment when the window asks.
  if (!token.isEmpty())
    qputenv("XDG_ACTIVATION_TOKEN", token);
  window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window.show();
  window.raise();
  window.activateWindow();
}
