/*
 * Sets up and tears down the subscriptions that bring process events to the intake, and puts into
 * words how the capture gets them. ConnectWmi builds the objects in a TWmiConnection,
 * SubscribeWmiEvents tags the contexts and starts the queries, and DisconnectWmi ends both, so
 * they are called in that order. The describing functions keep no state: they ask the capture
 * source for the name of its active feed and choose a text by it. A connection without FServices
 * counts as not connected.
 */
#include "WmiConnection.h"
#include "platform/procfs/EventFeed.h"

#include <QCoreApplication>
#include <unistd.h>

const TEventQueries& DefaultEventQueries()
{
  // KindText must match, letter for letter, what KindNamedBy in the intake compares with; an event
  // of any other text is dropped. The order must match the contexts array in SubscribeWmiEvents,
  // which pairs the two by index.
  static const TEventQueries queries = {{
      {QStringLiteral("Started"),
       QStringLiteral("SELECT * FROM __InstanceCreationEvent WITHIN 1 WHERE TargetInstance ISA 'Win32_Process'")},
      {QStringLiteral("Stopped"),
       QStringLiteral("SELECT * FROM __InstanceDeletionEvent WITHIN 1 WHERE TargetInstance ISA 'Win32_Process'")},
      {QStringLiteral("Accessed"),
       QStringLiteral("SELECT * FROM __InstanceModificationEvent WITHIN 1 WHERE TargetInstance ISA 'Win32_Process'")},
  }};
  return queries;
}

void ConnectWmi(TWmiConnection& wmi, const QString& procRoot, TSWbemSink::ObjectReadyHandler handler,
                TCaptureSourceFactory factory)
{
  wmi.FLocator = std::make_unique<TSWbemLocator>(procRoot, std::move(factory));
  // If this throws, FServices keeps its earlier value, null in a fresh struct, and the functions
  // below take that as not connected.
  wmi.FServices = wmi.FLocator->ConnectServer(QStringLiteral("."), QStringLiteral("root/cimv2"));
  wmi.FStartedContext = std::make_unique<TSWbemNamedValueSet>();
  wmi.FStoppedContext = std::make_unique<TSWbemNamedValueSet>();
  wmi.FAccessedContext = std::make_unique<TSWbemNamedValueSet>();
  wmi.FSink = std::make_unique<TSWbemSink>();
  // Set before any query runs, so the first event already finds its handler.
  wmi.FSink->OnObjectReady = std::move(handler);
}

void SubscribeWmiEvents(TWmiConnection& wmi, const TEventQueries& queries)
{
  TSWbemNamedValueSet* contexts[] = {wmi.FStartedContext.get(), wmi.FStoppedContext.get(), wmi.FAccessedContext.get()};
  for (size_t i = 0; i < queries.size(); ++i) {
    // The kind goes into the context before the query that carries it starts; an event that came
    // with an empty context would have no kind.
    contexts[i]->Add(kEventTypeContextName, queries[i].KindText, 0);
    wmi.FServices->ExecNotificationQueryAsync(*wmi.FSink, queries[i].Query, QStringLiteral("WQL"), 0, nullptr,
                                              contexts[i]);
  }
}

void WatchEventLoss(const TWmiConnection& wmi, QObject* context, std::function<void(quint64)> onLoss)
{
  // Does nothing without a connection, so this has to follow ConnectWmi. Destroying `context` ends
  // the Qt connection.
  if (wmi.FServices)
    QObject::connect(&wmi.FServices->Source(), &TCaptureSource::EventsLost, context, std::move(onLoss));
}

void DisconnectWmi(TWmiConnection& wmi)
{
  // Cancelled while the contexts and the sink still exist, since the running queries were given
  // pointers to them. The null tests let this run on a half-made connection, or a second time.
  if (wmi.FSink)
    wmi.FSink->Cancel();
  if (wmi.FLocator)
    wmi.FLocator->Disconnect();
  wmi.FStartedContext.reset();
  wmi.FStoppedContext.reset();
  wmi.FAccessedContext.reset();
  wmi.FSink.reset();
  wmi.FLocator.reset();
}

bool CaptureLooksOnceASecond(const TWmiConnection& wmi)
{
  // Also false while not connected, so a caller that must tell that from a live feed tests
  // FServices itself.
  return wmi.FServices && wmi.FServices->Source().ActiveEventSource() == u"polling";
}

bool CaptureHelperRefused(const TWmiConnection& wmi)
{
  // access() gives 0 where the real user may execute the helper. Polling in spite of that means
  // the helper ran into trouble, not that the user was kept from it.
  return CaptureLooksOnceASecond(wmi) && ::access(DefaultHelperPath().toLocal8Bit().constData(), X_OK) == 0;
}

QString CaptureRefusal(const TWmiConnection& wmi)
{
  return CaptureLooksOnceASecond(wmi) ? wmi.FServices->Source().EventsRefusal() : QString();
}

QString CaptureKernelRefusal(const TWmiConnection& wmi)
{
  return wmi.FServices ? wmi.FServices->Source().KernelEventsRefusal() : QString();
}

// The feed in a word or two, for the About box's line.
QString FeedBriefly(const TWmiConnection& wmi)
{
  // Needs FServices and a feed other than polling; DescribeCaptureBriefly tests both first. A name
  // not matched below ends as plain "helper".
  const QString source = wmi.FServices->Source().ActiveEventSource();
  if (source == u"kernel")
    return QStringLiteral("BPF");
  if (source == u"helper (kernel)")
    return QCoreApplication::translate("Capture", "BPF, helper");
  if (source == u"connector")
    return QCoreApplication::translate("Capture", "connector");
  if (source == u"helper (connector)")
    return QCoreApplication::translate("Capture", "connector, helper");
  return QCoreApplication::translate("Capture", "helper");
}

QString CaptureFeed(const TWmiConnection& wmi)
{
  if (!wmi.FServices)
    return {};
  const QString source = wmi.FServices->Source().ActiveEventSource();
  if (source == u"kernel")
    return QCoreApplication::translate("Capture", "the kernel's process events (BPF)");
  if (source == u"helper (kernel)")
    return QCoreApplication::translate("Capture", "the kernel's process events (BPF) through the capture helper");
  if (source == u"connector")
    return QCoreApplication::translate("Capture", "the process connector");
  if (source == u"helper (connector)")
    return QCoreApplication::translate("Capture", "the process connector through the capture helper");
  if (source == u"helper")
    return QCoreApplication::translate("Capture", "the capture helper");
  // Polling and names not listed above give an empty text.
  return {};
}

QString DescribeCaptureBriefly(const TWmiConnection& wmi)
{
  if (!wmi.FServices)
    return {};
  return CaptureLooksOnceASecond(wmi)
      ? QCoreApplication::translate("Capture", "Looks once a second (Help: Seeing every process)")
      : QCoreApplication::translate("Capture", "Sees every process as it starts (%1)").arg(FeedBriefly(wmi));
}

QString DescribeCapture(const TWmiConnection& wmi)
{
  // Not connected comes in here too: source and refusal are then empty, both connector tests fail,
  // and the result is an empty text.
  if (!wmi.FServices || !CaptureLooksOnceASecond(wmi)) {
    const QString source = wmi.FServices ? wmi.FServices->Source().ActiveEventSource() : QString();
    // The process connector serves where the kernel refuses its programs.
    if (const QString why = CaptureKernelRefusal(wmi); source == u"connector" && !why.isEmpty())
      return QCoreApplication::translate("Capture", "Sees every process as it starts, from %1; the kernel's process "
                                                    "events were refused: %2")
          .arg(CaptureFeed(wmi), why);
    // Reached by "helper (connector)", and by "connector" where no reason is known; the general
    // requirements stand in for the reason.
    if (source.contains(u"connector"))
      return QCoreApplication::translate("Capture", "Sees every process as it starts, from %1; the kernel's process "
                                                    "events were refused (they need BTF, Linux 5.17 or later, "
                                                    "CAP_BPF and CAP_PERFMON, and bpf() allowed)")
          .arg(CaptureFeed(wmi));
    return wmi.FServices ? QCoreApplication::translate("Capture", "Sees every process as it starts, from %1").arg(CaptureFeed(wmi))
                         : QString();
  }
  // From the particular to the general: a reason the source gives, then a helper that may be run
  // but did not serve, and last the advice to join the group.
  if (const QString why = CaptureRefusal(wmi); !why.isEmpty())
    return QCoreApplication::translate("Capture", "Looks once a second: %1 (Help: Seeing every process)").arg(why);
  if (CaptureHelperRefused(wmi))
    return QCoreApplication::translate("Capture",
                                       "Looks once a second; the capture helper could not open the process connector: "
                                       "the administrator grants its capability with sudo dpkg-reconfigure wendle "
                                       "(Help: Seeing every process)");
  return QCoreApplication::translate("Capture", "Looks once a second; to see every process: join the group wendle "
                                                "(sudo usermod -aG wendle $USER) and log in again (Help: Seeing every "
                                                "process)");
}
