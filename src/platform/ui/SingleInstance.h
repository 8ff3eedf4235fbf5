#pragma once
// One window per user and settings: the first start serves a local socket
// in the user's runtime folder; a later start for the same settings asks it
// to show its window and ends, so that no second window (with a second
// capture and helper) saves over the first one's settings.
//
// Contract:
// - TSingleInstance(key) decides at once, under a lock file beside the
//   socket so that two starts at the same moment cannot both serve. `key`
//   names what the instances share (the settings file's path); each user's
//   runtime folder ($XDG_RUNTIME_DIR, which must be a folder of hers of mode
//   0700) keeps its own.
// - AnotherIsRunning(): a running instance took the request and will show
//   its window; this start should end. The request carries the desktop's
//   activation token of this start (XDG_ACTIVATION_TOKEN) where there is one.
// - Otherwise this process serves: each later start's request is answered
//   and handed to the handler given to Serve(); one that comes before waits
//   for it (several as one), unanswered if Serve() is never called.
// - Without a runtime folder, or when the running instance does not answer
//   within a few seconds, every start runs alone (Alone() says why).
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QSocketNotifier;
class QWidget;

class TSingleInstance : public QObject {
public:
  explicit TSingleInstance(const QString& key, QObject* parent = nullptr);
  ~TSingleInstance() override;

  bool AnotherIsRunning() const { return FAnotherIsRunning; }
  QString Alone() const { return FAlone; }
  // `show` gets the activation token of the start that asked (may be empty).
  void Serve(std::function<void(const QByteArray& token)> show);

  // Brings the window back from minimised and to the front, with the
  // token of the start that asked.
  static void ShowWindow(QWidget& window, const QByteArray& token);

  // The socket's path for `key`, empty without a runtime folder.
  static QString SocketPath(const QString& key);

private:
  // One later start's connection, until it is answered or drops.
  class TAsking;
  bool Listen(const QString& path);
  void Accept();
  void TakeRequest(TAsking* asking, const QByteArray& token);

  bool FAnotherIsRunning = false;
  QString FAlone;
  // A plain socket, not QLocalServer: QtNetwork and what it loads (Kerberos,
  // proxies) cost the window about 2 MB of resident pages for this alone.
  int FServer = -1;
  QByteArray FServerPath;
  QSocketNotifier* FServerNotifier = nullptr;
  std::function<void(const QByteArray&)> FShow;
  QList<QPointer<TAsking>> FWaiting;
  QByteArray FWaitingToken;
};
