#include "EventLog.h"
#include "EcsLine.h"
#include "app/CommandLine.h"
#include "platform/procfs/ProcReader.h"
#include "BuildSettings.h"
#include "export/RecordWriters.h"
#include "model/LineCap.h"
#include "settings/AppRegistryStorage.h"
#include "settings/Scramble.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<TLogOptions> ParseLogOptions(const QStringList& arguments, QString& error)
{
  TCommandLine line(TCommandLine::LogOptions(), false);
  if (!line.Parse(arguments)) {
    error = line.Error();
    return std::nullopt;
  }
  TLogOptions o;
  o.Json = line.IsSet(QStringLiteral("json"));
  if (line.IsSet(QStringLiteral("schema"))) {
    const QString schema = line.Value(QStringLiteral("schema")).trimmed().toLower();
    if (schema != u"ecs" && schema != u"wendle") {
      error = QCoreApplication::translate("Log", "unknown schema '%1' (wendle, ecs)")
                  .arg(line.Value(QStringLiteral("schema")));
      return std::nullopt;
    }
    // A schema names JSON fields: it means --json.
    o.Ecs = schema == u"ecs";
    o.Json = true;
  }
  o.HideNormal = line.IsSet(QStringLiteral("hide-normal"));
  o.Placement = line.IsSet(QStringLiteral("placement"));
  if (line.IsSet(QStringLiteral("kinds"))) {
    o.Started = o.Stopped = o.Accessed = false;
    const QString known = QStringLiteral(" (started, stopped, accessed)");
    for (const QString& kind : line.Values(QStringLiteral("kinds")).join(u',').split(u',', Qt::SkipEmptyParts)) {
      const QString k = kind.trimmed().toLower();
      if (k == u"started")
        o.Started = true;
      else if (k == u"stopped")
        o.Stopped = true;
      else if (k == u"accessed")
        o.Accessed = true;
      else {
        error = QCoreApplication::translate("Log", "unknown kind of event '%1'").arg(kind) + known;
        return std::nullopt;
      }
    }
    // An empty list would log nothing, for ever.
    if (!o.Started && !o.Stopped && !o.Accessed) {
      error = QCoreApplication::translate("Log", "no kind of event given") + known;
      return std::nullopt;
    }
  }
  return o;
}

void LoadStoredNormalList(const QString& settingsFile, TNormalProcessList& list)
{
  TRegistry registry(settingsFile.isEmpty() ? TRegistry::DefaultFile() : settingsFile);
  TJvAppRegistryStorage storage(registry, QStringLiteral("Software\\Quistel\\Wendle"));
  const QString hex = storage.ReadString(QStringLiteral("MainForm\\NormalProcessList")).value_or(QString());
  list.SetText(QString::fromUtf8(UnscrambleFromHex(QByteArrayLiteral(WENDLE_SCRAMBLE_KEY), hex)));
  if (list.Count() == 0)
    RestoreDefaultProcessList(list);
}

void AppendPlainLogLine(QByteArray& out, const TProcessRecord& r)
{
  // Made in place, as the JSON line is: every event writes one.
  char time[kIsoTimeMaxLength];
  out += QByteArray::number(r.Number);
  out += " - ";
  out += r.ProcessName.toUtf8();  // escaped as the intake took it in
  out += ' ';
  out += EventTypeToText(r.EventType).toLatin1();
  out += ' ';
  out.append(time, WriteIsoTimeWithOffset(r.DateTime, time));
  out += ' ';
  out += r.Path.toUtf8();
  out += ' ';
  out += QByteArray::number(r.ProcessID);
  out += '\n';
}

TEventLog::TEventLog(const TLogOptions& options, int fd) : FOptions(options), FFd(fd), FOut(fd)
{
  TIntakeOptions intake;
  intake.Kinds.setFlag(TEventKind::Started, options.Started);
  intake.Kinds.setFlag(TEventKind::Stopped, options.Stopped);
  intake.Kinds.setFlag(TEventKind::Accessed, options.Accessed);
  intake.HideNormalProcesses = options.HideNormal;
  // Each record is written as it is taken in; the store holds only it.
  intake.LineCap = 1;
  FIntake.SetOptions(intake);
  if (options.HideNormal)
    LoadStoredNormalList(options.SettingsFile, FNormal);
  // ECS has a field for the working directory; the other lines leave it
  // (and the unit) out unless asked: two more reads a program.
  if (options.Ecs || options.Placement)
    WantPlacement(true);
  // A terminal, a pipe or the journal's socket has a reader waiting for
  // each line; a file has none, and a write per wake-up cost as much as
  // the rest of a program's lines under churn.
  struct stat out;
  const bool known = ::fstat(fd, &out) == 0;
  FToFile = known && (S_ISREG(out.st_mode) || (S_ISCHR(out.st_mode) && !::isatty(fd)));
  // A pipe or a terminal nobody reads would block the capture: written
  // through a description of its own that does not block (setting
  // O_NONBLOCK on the one it shares would surprise the shell beside it).
  FSocket = known && S_ISSOCK(out.st_mode);
  if (known && (S_ISFIFO(out.st_mode) || ::isatty(fd))) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (const int own = ::open(self, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); own >= 0)
      FOut = own;
  }
  // What the events of one wake-up wrote goes out in one write as the loop
  // goes back to wait: no timer, so no wake-up of its own per batch.
  if (auto* dispatcher = QAbstractEventDispatcher::instance(); dispatcher && !FToFile) {
    FFlushWhenIdle = true;
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TEventLog::FlushOrEnd);
  }
}

TEventLog::~TEventLog()
{
  DisconnectWmi(FWmi);
  Flush();
  if (FOut != FFd)
    ::close(FOut);
}

bool TEventLog::Start(QString& error)
{
  try {
    ConnectWmi(
        FWmi, FOptions.ProcRoot,
        [this](TSWbemSink&, const TSWbemObject& event, const TSWbemNamedValueSet* context) { Take(event, context); });
    WatchEventLoss(FWmi, this, [this](quint64 count) {
      MarkUnwritten();
      if (FIntake.TakeLoss(KernelLossText(count)) == TIntakeResult::Stored)
        WriteNewest();
    });
    SubscribeWmiEvents(FWmi);
  } catch (const std::exception& e) {
    error = QString::fromLocal8Bit(e.what());
    return false;
  }
  return true;
}

bool TEventLog::LooksOnceASecond() const
{
  return CaptureLooksOnceASecond(FWmi);
}

bool TEventLog::HelperRefused() const
{
  return CaptureHelperRefused(FWmi);
}

QString TEventLog::Feed() const
{
  return CaptureFeed(FWmi);
}

QString TEventLog::Refusal() const
{
  return CaptureRefusal(FWmi);
}

QString TEventLog::KernelRefusal() const
{
  // Worth saying only where the process connector serves here in their
  // stead, as the window's tooltip says it: through the helper, the helper's
  // own feed counts, and this process may never have been allowed to load.
  const bool connector = FWmi.FServices && FWmi.FServices->Source().ActiveEventSource() == u"connector";
  return connector ? CaptureKernelRefusal(FWmi) : QString();
}

void TEventLog::Take(const TSWbemObject& event, const TSWbemNamedValueSet* context)
{
  MarkUnwritten();  // before this event takes its number: the mark stands at the gap
  try {
    if (FIntake.Take(event, context) != TIntakeResult::Stored || FStore.Count() == 0)
      return;
  } catch (const std::exception&) {
    return;  // as in the window: an event that cannot be read is not shown
  }
  // The intake read the snapshot already: it is there.
  const TProcSnapshot& s = *event.TargetInstance().Snapshot();
  WriteNewest({s.Name, s.ParentName});
}

void TEventLog::WriteNewest(const TGivenNames& given)
{
  const qsizetype before = FPending.size();
  const TProcessRecord& record = FStore.At(0);
  if (FOptions.Ecs)
    AppendEcsLine(FPending, record, given);
  else if (FOptions.Json)
    AppendJsonLine(FPending, record);
  else
    AppendPlainLogLine(FPending, record);
  // Once a line is lost, later ones are too until the mark can go first.
  if ((FUnwritten > 0 || FPending.size() - FSent > FOptions.MostPendingBytes) && record.EventType != etLost) {
    FPending.truncate(before);
    ++FUnwritten;
    return;
  }
  if (FFlushWhenIdle)
    return;  // written before the loop waits again
  if (FToFile && FPending.size() >= kLogFileChunk) {
    FlushOrEnd();
    return;  // the timer of the first line, if any, finds less or nothing
  }
  if (!FFlushQueued) {
    FFlushQueued = true;
    QTimer::singleShot(FToFile ? kLogFileDelayMs : 0, FToFile ? Qt::CoarseTimer : Qt::PreciseTimer, this, [this] {
      FFlushQueued = false;
      FlushOrEnd();
    });
  }
}

void TEventLog::MarkUnwritten()
{
  if (FUnwritten == 0 || FPending.size() - FSent > FOptions.MostPendingBytes / 2)
    return;
  const quint64 lost = std::exchange(FUnwritten, 0);
  if (FIntake.TakeLoss(QStringLiteral("events were lost here: the lines of %1 events were not written while the "
                                      "output took nothing")
                           .arg(lost))
      == TIntakeResult::Stored)
    WriteNewest();
}

void TEventLog::FlushOrEnd()
{
  if (FPending.size() > FSent && !Drain(0))
    QCoreApplication::exit(0);  // nothing more can be written; WriteError() tells why
}

bool TEventLog::Flush()
{
  return Drain(2000);
}

bool TEventLog::Drain(int waitMs)
{
  // After a failed write the output is gone: later lines are dropped.
  if (FWriteError != 0) {
    FPending.resize(0);
    FSent = 0;
    return false;
  }
  QElapsedTimer waited;
  waited.start();
  while (FSent < FPending.size()) {
    const char* data = FPending.constData() + FSent;
    const size_t size = size_t(FPending.size() - FSent);
    const ssize_t n = FSocket ? ::send(FOut, data, size, MSG_DONTWAIT | MSG_NOSIGNAL) : ::write(FOut, data, size);
    if (n > 0) {
      FSent += n;
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int left = waitMs - int(waited.elapsed());
      if (left > 0) {
        pollfd p{FOut, POLLOUT, 0};
        ::poll(&p, 1, left);
        continue;
      }
      // The rest waits for the output to take it, the capture goes on.
      if (!FWritable) {
        FWritable = new QSocketNotifier(FOut, QSocketNotifier::Write, this);
        connect(FWritable, &QSocketNotifier::activated, this, [this] {
          FlushOrEnd();
          MarkUnwritten();
        });
      }
      FWritable->setEnabled(true);
      if (FSent > FPending.size() / 2) {
        FPending.remove(0, FSent);
        FSent = 0;
      }
      return true;
    }
    FWriteError = n < 0 && errno != 0 ? errno : EIO;
    FPending.resize(0);
    FSent = 0;
    return false;
  }
  FPending.resize(0);  // keeps its room for the next lines
  FSent = 0;
  if (FWritable)
    FWritable->setEnabled(false);
  return true;
}
