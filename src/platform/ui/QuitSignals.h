#pragma once
// SIGTERM, SIGINT and SIGHUP delivered as an event of the Qt event loop, so
// that the program can end as its Exit command does (save, then quit)
// instead of dying where it stands.
//
// Contract: the signal handler only writes the signal's number to a pipe; a
// socket notifier reads it on the GUI thread and calls `onSignal` once. A
// signal ignored when the program started (nohup) stays ignored. After the
// first signal the three fall back to their default action, so that a second
// one ends a program whose save hangs. The destructor restores the defaults.
#include <QObject>
#include <functional>

class QSocketNotifier;

class TQuitSignals : public QObject {
public:
  explicit TQuitSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
  ~TQuitSignals() override;

private:
  void Restore();

  std::function<void(int)> FOnSignal;
  QSocketNotifier* FNotifier = nullptr;
  int FPipe[2] = {-1, -1};
  bool FFired = false;
};
