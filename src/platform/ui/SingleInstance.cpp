#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// How long a start waits for the running instance to take its request.
constexpr int kAnswerMs = 5000;
const QByteArray kRequest = "show ";
const QByteArray kAnswer = "shown\n";
// A request is a line of a few dozen bytes: one that runs longer is not ours.
constexpr qsizetype kMaxRequest = 4096;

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

// The address of the socket at `path`; false where the path is too long.
bool AddressOf(const QByteArray& path, sockaddr_un& address)
{
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= qsizetype(sizeof address.sun_path))
    return false;
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
  return true;
}

class TFd {
public:
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd()
  {
    if (FFd >= 0)
      ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  int Release() { return std::exchange(FFd, -1); }

private:
  int FFd;
};

enum class TAsked { Shown, NoAnswer, NobodyServes };

// Asks the instance serving at `path` to show its window: a line out, a
// line back, within kAnswerMs.
TAsked AskToShow(const QByteArray& path)
{
  sockaddr_un address;
  if (!AddressOf(path, address))
    return TAsked::NobodyServes;
  TFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.Get() < 0)
    return TAsked::NobodyServes;
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    // A full queue of waiting starts: it serves, but does not take them.
    return errno == EAGAIN ? TAsked::NoAnswer : TAsked::NobodyServes;
  const QByteArray request = kRequest + qgetenv("XDG_ACTIVATION_TOKEN").toBase64() + '\n';
  if (::send(fd.Get(), request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
    return TAsked::NoAnswer;
  QByteArray answer;
  QElapsedTimer clock;
  clock.start();
  while (!answer.contains('\n') && answer.size() < kMaxRequest) {
    const qint64 left = kAnswerMs - clock.elapsed();
    pollfd p{fd.Get(), POLLIN, 0};
    const int r = left > 0 ? ::poll(&p, 1, int(left)) : 0;
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      break;
    char buffer[256];
    const ssize_t n = ::recv(fd.Get(), buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (n <= 0)
      break;
    answer.append(buffer, n);
  }
  return answer == kAnswer ? TAsked::Shown : TAsked::NoAnswer;
}
}  // namespace

class TSingleInstance::TAsking : public QObject {
public:
  TAsking(int fd, TSingleInstance& owner) : QObject(&owner), FFd(fd), FNotifier(fd, QSocketNotifier::Read)
  {
    connect(&FNotifier, &QSocketNotifier::activated, this, [this, &owner] { Read(owner); });
    // It waits as long as a start waits for its answer.
    QTimer::singleShot(kAnswerMs, this, &QObject::deleteLater);
  }
  ~TAsking() override
  {
    FNotifier.setEnabled(false);
    ::close(FFd);
  }
  void Answer()
  {
    ::send(FFd, kAnswer.constData(), size_t(kAnswer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    deleteLater();
  }

private:
  void Read(TSingleInstance& owner)
  {
    char buffer[256];
    const ssize_t n = ::recv(FFd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
      return;
    if (n <= 0) {
      // It went, answered or not: nothing more to read or to say.
      FNotifier.setEnabled(false);
      deleteLater();
      return;
    }
    if (FAsked)
      return;
    FLine.append(buffer, n);
    const qsizetype end = FLine.indexOf('\n');
    if (end < 0) {
      if (FLine.size() > kMaxRequest)
        deleteLater();
      return;
    }
    const QByteArray line = FLine.left(end).trimmed();
    if (!line.startsWith(kRequest.trimmed())) {
      deleteLater();
      return;
    }
    FAsked = true;
    owner.TakeRequest(this, QByteArray::fromBase64(line.mid(kRequest.size())));
  }

  int FFd;
  QSocketNotifier FNotifier;
  QByteArray FLine;
  bool FAsked = false;
};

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
  switch (AskToShow(QFile::encodeName(path))) {
  case TAsked::Shown:
    FAnotherIsRunning = true;
    return;
  case TAsked::NoAnswer:
    // Hung, or about to end: its socket stays, as it may yet answer.
    FAlone = QStringLiteral("the Wendle that runs with these settings does not answer");
    return;
  case TAsked::NobodyServes:
    break;
  }
  // Nobody answers: what is left is a socket of a run that ended.
  Listen(path);
}

bool TSingleInstance::Listen(const QString& path)
{
  const QByteArray name = QFile::encodeName(path);
  sockaddr_un address;
  if (!AddressOf(name, address)) {
    FAlone = QStringLiteral("the path %1 is too long for a socket").arg(path);
    return false;
  }
  ::unlink(name.constData());
  TFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // Only this user may connect (the folder is hers alone as well).
  if (fd.Get() < 0 || ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
      || ::chmod(name.constData(), 0600) != 0 || ::listen(fd.Get(), 16) != 0) {
    FAlone = QStringLiteral("cannot serve %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  FServer = fd.Release();
  FServerPath = name;
  FServerNotifier = new QSocketNotifier(FServer, QSocketNotifier::Read, this);
  connect(FServerNotifier, &QSocketNotifier::activated, this, &TSingleInstance::Accept);
  return true;
}

void TSingleInstance::Accept()
{
  for (;;) {
    const int fd = ::accept4(FServer, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    new TAsking(fd, *this);
  }
}

TSingleInstance::~TSingleInstance()
{
  if (FServer < 0)
    return;
  delete FServerNotifier;
  ::close(FServer);
  ::unlink(FServerPath.constData());
}

void TSingleInstance::Serve(std::function<void(const QByteArray&)> show)
{
  FShow = std::move(show);
  if (FWaiting.isEmpty())
    return;
  FShow(FWaitingToken);
  for (const QPointer<TAsking>& asking : std::exchange(FWaiting, {}))
    if (asking)
      asking->Answer();
}

void TSingleInstance::TakeRequest(TAsking* asking, const QByteArray& token)
{
  if (FShow) {
    FShow(token);
    asking->Answer();
    return;
  }
  // No window yet: the answer waits for it, and never comes from a run that
  // ends without one (the start that asked then runs alone).
  FWaiting << asking;
  FWaitingToken = token;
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
