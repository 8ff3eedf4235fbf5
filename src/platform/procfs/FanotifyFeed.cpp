#include "FanotifyFeed.h"
#include "ExecNames.h"

#include <QSocketNotifier>
#include <algorithm>

TFanotifyFeed::TFanotifyFeed(QObject* parent) : QObject(parent)
{}

TFanotifyFeed::~TFanotifyFeed()
{
  if (FMounts) {
    // Deleted later: this may run inside its signal.
    FMounts->setEnabled(false);
    FMounts->setParent(nullptr);
    FMounts->deleteLater();
  }
}

bool TFanotifyFeed::Open()
{
  auto names = std::make_unique<TExecNames>();
  if (!names->Open())
    return false;
  FNames = std::move(names);
  // Its events are read when an exec asks for its program, and in bulk as
  // execs come: no wake-up of the event loop of their own, though they
  // come one per exec (and one more for its loader).
  if (FNames->MountsFd() >= 0) {
    // Programs on file systems mounted after the start are named too.
    FMounts = new QSocketNotifier(FNames->MountsFd(), QSocketNotifier::Exception, this);
    connect(FMounts, &QSocketNotifier::activated, this, [this] { FNames->MarkNewMounts(); });
  }
  return true;
}

void TFanotifyFeed::CountExecs(const std::vector<TRawProcEvent>& events)
{
  if (FNames)
    FNames->CountExecs(int(std::count_if(events.begin(), events.end(),
                                         [](const TRawProcEvent& e) { return e.What == TRawProcEvent::Exec; })));
}

std::optional<std::string> TFanotifyFeed::TakeExecPath(std::int32_t pid)
{
  return FNames ? FNames->TakeExecPath(pid) : std::nullopt;
}

void TFanotifyFeed::Forget(std::int32_t pid)
{
  if (FNames)
    FNames->Forget(pid);
}
