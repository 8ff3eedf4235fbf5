/*
 * Answers WMI-style calls from a capture source. A locator checks the connection arguments and
 * makes the source, the services object parses a query and subscribes to that source, and each
 * process event comes back as an event object wrapped around a snapshot, reported to the sink's
 * handler. The sink holds weak links to its sources with the handles needed to unsubscribe, while
 * the services object holds the source itself.
 */
#include "Wbem.h"

#include <ctime>
#include "Wql.h"
#include "platform/core/ExceptionHook.h"
#include "platform/procfs/ProcessSource.h"

#include <QPointer>
#include <atomic>
#include <iterator>

namespace {

QString Key(const QString& name)
{
  return name.toLower();
}

const char* EventClassName(TProcessEventKind kind)
{
  switch (kind) {
  case TProcessEventKind::Creation:
    return "__InstanceCreationEvent";
  case TProcessEventKind::Deletion:
    return "__InstanceDeletionEvent";
  case TProcessEventKind::Modification:
    return "__InstanceModificationEvent";
  }
  return "";
}

// Win32_Process properties answered from a snapshot; null where unknown.
QVariant ProcessProperty(const TProcSnapshot& s, QStringView key, bool& found)
{
  // Tells a known property with a null value, such as a missing executable path, from an unknown
  // name. The key must already be in lower case.
  found = true;
  if (key == u"name" || key == u"caption" || key == u"description")
    return s.Name;
  if (key == u"executablepath")
    return s.ExecutablePath ? QVariant(*s.ExecutablePath) : QVariant();
  if (key == u"processid")
    return qint32(s.Pid);
  if (key == u"handle")
    return QString::number(s.Pid);
  if (key == u"parentprocessid")
    return qint32(s.ParentPid);
  if (key == u"commandline")
    return s.CommandLine;
  if (key == u"threadcount")
    return qint64(s.Counters.Threads);
  if (key == u"usermodetime")
    return quint64(s.Counters.UserTicks);
  if (key == u"kernelmodetime")
    return quint64(s.Counters.KernelTicks);
  if (key == u"pagefaults")
    return quint64(s.Counters.MinorFaults + s.Counters.MajorFaults);
  if (key == u"workingsetsize")
    return qint64(s.Counters.ResidentPages);
  if (key == u"virtualsize")
    return quint64(s.Counters.VirtualBytes);
  if (key == u"priority")
    return qint64(s.Counters.Priority);
  found = false;
  return {};
}

}  // namespace

// --- TSWbemNamedValueSet ---------------------------------------------------

quint64 TSWbemNamedValueSet::NextStamp()
{
  // One counter serves all sets, and it is atomic so that sets made on different threads still get
  // different stamps. The first stamp is 1.
  static std::atomic<quint64> last{0};
  return ++last;
}

void TSWbemNamedValueSet::Add(const QString& name, const QVariant& value, int)
{
  // Even storing an equal value again gives a new stamp, so a changed stamp does not prove changed
  // contents.
  FStamp = NextStamp();
  for (auto& item : FItems) {
    // A name that differs only in case replaces the value in place and keeps its first spelling.
    if (item.first.compare(name, Qt::CaseInsensitive) == 0) {
      item.second = value;
      return;
    }
  }
  FItems.emplace_back(name, value);
}

QVariant TSWbemNamedValueSet::Item(const QString& name) const
{
  // The same text first: every event asks for its kind by the name it was
  // stored under.
  for (const auto& item : FItems)
    if (item.first == name || item.first.compare(name, Qt::CaseInsensitive) == 0)
      return item.second;
  return {};
}

// --- TSWbemObject ----------------------------------------------------------

TSWbemObject TSWbemObject::ProcessInstance(std::shared_ptr<const TProcSnapshot> snapshot)
{
  TSWbemObject o;
  o.FClass = QStringLiteral("Win32_Process");
  o.FSnapshot = std::move(snapshot);
  return o;
}

namespace {
std::uint64_t NowNs()
{
  timespec mono{};
  clock_gettime(CLOCK_MONOTONIC, &mono);
  return std::uint64_t(mono.tv_sec) * 1000000000u + std::uint64_t(mono.tv_nsec);
}
}  // namespace

quint64 FileTimeOf(std::uint64_t monotonicNs)
{
  // The event's time on the kernel's monotonic clock, moved onto the
  // wall clock by how far the two stand apart now.
  timespec mono{}, real{};
  clock_gettime(CLOCK_MONOTONIC, &mono);
  clock_gettime(CLOCK_REALTIME, &real);
  const qint64 monoNs = qint64(mono.tv_sec) * 1000000000 + mono.tv_nsec;
  const qint64 realNs = qint64(real.tv_sec) * 1000000000 + real.tv_nsec;
  // If the monotonic clock reads 100 s now and the event happened at 98 s, the result is the wall
  // clock's present time less 2 s. Setting the wall clock in between therefore shifts the result
  // too.
  const qint64 utcNs = realNs - (monoNs - qint64(monotonicNs));
  // Nanoseconds become steps of 100 ns before the epoch is added: one second after the Unix epoch
  // is 10000000 steps plus the constant.
  return quint64(utcNs / 100) + kFileTimeOfUnixEpoch;
}

TSWbemObject TSWbemObject::SpawnInstance(const QString& className)
{
  TSWbemObject o;
  o.FClass = className;
  return o;
}

TSWbemObject TSWbemObject::Event(const QString& eventClass, TSWbemObject target)
{
  TSWbemObject o;
  o.FClass = eventClass;
  // Copies of an event share this one target object.
  o.FTarget = std::make_shared<TSWbemObject>(std::move(target));
  return o;
}

QVariant TSWbemObject::Property(const QString& name) const
{
  // Properties set by hand come first and so hide a snapshot value of the same name.
  if (!FProperties.isEmpty()) {
    const auto it = FProperties.constFind(Key(name));
    if (it != FProperties.cend())
      return *it;
  }
  // Property names are ASCII: folded on the stack, as every event reads
  // several of them.
  char16_t folded[32];
  // A name longer than the buffer matches none of the snapshot's properties, so it goes straight
  // to the error below.
  if (FSnapshot && name.size() <= qsizetype(std::size(folded))) {
    for (qsizetype i = 0; i < name.size(); ++i) {
      const char16_t c = name[i].unicode();
      folded[i] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    }
    bool found = false;
    QVariant v = ProcessProperty(*FSnapshot, QStringView(folded, name.size()), found);
    // A known property without a value returns a null QVariant; only an unknown name throws.
    if (found)
      return v;
  }
  throw EWbemError(QStringLiteral("Not found: %1 has no property %2").arg(FClass, name));
}

void TSWbemObject::SetProperty(const QString& name, const QVariant& value)
{
  FProperties.insert(Key(name), value);
}

const TSWbemObject& TSWbemObject::TargetInstance() const
{
  if (!FTarget)
    throw EWbemError(QStringLiteral("Not found: %1 has no property TargetInstance").arg(FClass));
  return *FTarget;
}

// --- TSWbemSink ------------------------------------------------------------

TSWbemSink::TSWbemSink(QObject* parent) : QObject(parent)
{}

TSWbemSink::~TSWbemSink()
{
  Cancel();
}

void TSWbemSink::Cancel()
{
  std::vector<Link> links;
  // The list is emptied before the first Unsubscribe, so a second Cancel finds nothing to end
  // twice. Sources that are already gone are skipped, as their weak links no longer lock.
  links.swap(FSubscriptions);
  for (const Link& link : links)
    if (const auto source = link.Source.lock())
      source->Unsubscribe(link.Handle);
}

void TSWbemSink::Report(const TSWbemObject& object, const TSWbemNamedValueSet* context)
{
  if (!OnObjectReady)
    return;
  // Nothing thrown by the handler passes this point, so it cannot unwind into the source that
  // delivers the event.
  try {
    OnObjectReady(*this, object, context);
  } catch (const std::exception& e) {
    ReportUnhandledException(e);
  } catch (...) {
    ReportUnhandledException(std::runtime_error("unknown error"));
  }
}

// --- ISWbemServices --------------------------------------------------------

void ISWbemServices::ExecNotificationQueryAsync(TSWbemSink& sink, const QString& query, const QString& language, int,
                                                const TSWbemNamedValueSet*, const TSWbemNamedValueSet* asyncContext)
{
  // The language and the query are checked before anything is subscribed, so a refused call leaves
  // the sink unchanged.
  if (language.compare(QLatin1String("WQL"), Qt::CaseInsensitive) != 0)
    throw EWbemError(QStringLiteral("Unsupported query language '%1' (supported: WQL)").arg(language));
  const TWqlEventQuery parsed = ParseWqlEventQuery(query);
  // Rounded to the nearest millisecond and at least 1: 0.5 s gives 500, while 0.0004 s rounds to 0
  // and is raised to 1.
  const int intervalMs = qMax(1, int(parsed.WithinSeconds * 1000.0 + 0.5));

  // The caller may change or destroy its set after this call; the events share this copy, which
  // keeps the original's stamp.
  auto context = asyncContext ? std::make_shared<TSWbemNamedValueSet>(*asyncContext) : nullptr;
  const QString eventClass = QLatin1String(EventClassName(parsed.Kind));
  QPointer<TSWbemSink> target(&sink);
  // The callback holds the sink through a QPointer, which turns null when the sink is destroyed,
  // and keeps the context copy alive for as long as the callback itself exists.
  const int handle = FSource->Subscribe(parsed.Kind, intervalMs, [target, context, eventClass](const TProcessEvent& e) {
    if (!target)
      return;
    TSWbemObject event = TSWbemObject::Event(eventClass, TSWbemObject::ProcessInstance(e.Instance));
    // When it happened where the source told it, else now.
    event.SetProperty(QStringLiteral("TIME_CREATED"), QVariant::fromValue(FileTimeOf(e.TimeNs ? e.TimeNs : NowNs())));
    target->Report(event, context.get());
  });
  // Without this link Cancel could not end the subscription. It is weak, so a sink does not keep a
  // source alive.
  sink.FSubscriptions.push_back({FSource, handle});
}

// --- TSWbemLocator ---------------------------------------------------------

TSWbemLocator::TSWbemLocator(QString procRoot, TCaptureSourceFactory factory)
    : FProcRoot(std::move(procRoot)), FFactory(std::move(factory))
{
  // An empty factory is replaced here, so ConnectServer can call it without a check.
  if (!FFactory)
    FFactory = [](const QString& root) { return std::make_shared<TProcessSource>(root); };
}

std::shared_ptr<ISWbemServices> TSWbemLocator::ConnectServer(const QString& server, const QString& nameSpace,
                                                             const QString& user, const QString& password,
                                                             const QString&, const QString&, int,
                                                             const TSWbemNamedValueSet*)
{
  if (!server.isEmpty() && server != u".")
    throw EWbemError(QStringLiteral("Only the local computer can be reached (server \".\"), not \"%1\"").arg(server));
  // Slashes are changed in a copy, so that root\CIMV2 is accepted and an error still quotes the
  // namespace as the caller wrote it.
  QString ns = nameSpace;
  ns.replace(u'\\', u'/');
  if (ns.compare(QLatin1String("root/cimv2"), Qt::CaseInsensitive) != 0)
    throw EWbemError(QStringLiteral("Invalid namespace \"%1\" (supported: root/cimv2)").arg(nameSpace));
  if (!user.isEmpty() || !password.isEmpty())
    throw EWbemError(QStringLiteral("User credentials cannot be used for local connections"));
  std::shared_ptr<TCaptureSource> source = FFactory(FProcRoot);
  // A factory may also return no source at all, which fails the same way as an unusable one.
  if (!source || !source->IsUsable())
    throw EWbemError(QStringLiteral("The process list cannot be read from %1").arg(FProcRoot));
  return std::make_shared<ISWbemServices>(std::move(source));
}

void TSWbemLocator::Disconnect()
{
  // Connections hold their own process source; nothing else to release.
}
