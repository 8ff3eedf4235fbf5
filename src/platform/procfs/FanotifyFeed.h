#pragma once
// The programs that processes exec, as fanotify tells them (TExecNames,
// FAN_OPEN_EXEC), served on the Qt event loop beside a feed of process
// events that does not tell them itself: the connector's, in this process
// or through the helper. The kernel's programs read each exec's
// executable at the exec, so their feed needs none.
//
// Contract:
// - Open() returns false without CAP_SYS_ADMIN (root), or where no file
//   system can be marked; the feed it serves then names what /proc names.
// - CountExecs() is called with every batch of process events before they
//   are handed on: the files the execs opened wait in the kernel's queue
//   until drained, and most are never asked for (/proc names the program),
//   so they are read in bulk.
// - TakeExecPath() gives the program the kernel opened for the process's
//   last exec, if fanotify told it, and forgets it; Forget() forgets it.
// - File systems mounted after Open() are marked as the mount table
//   changes, from the event loop (no wake-up per exec).
#include "ProcEventRecord.h"

#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;
class TExecNames;

class TFanotifyFeed : public QObject {
public:
  explicit TFanotifyFeed(QObject* parent = nullptr);
  ~TFanotifyFeed() override;
  bool Open();
  void CountExecs(const std::vector<TRawProcEvent>& events);
  std::optional<std::string> TakeExecPath(std::int32_t pid);
  void Forget(std::int32_t pid);

private:
  std::unique_ptr<TExecNames> FNames;
  QSocketNotifier* FMounts = nullptr;
};
