#pragma once
// The connection to the process events and the three subscriptions, made in
// the order Started, Stopped, Accessed on one shared sink. Each subscription
// carries a context whose one value names its kind; that value is the only
// way the intake tells the kinds apart.
#include "platform/wbem/Wbem.h"
#include <array>
#include <functional>
#include <memory>

inline const QString kEventTypeContextName = QStringLiteral("RarIdi_Event_Type");

struct TEventQuery {
  QString KindText;  // stored in the context
  QString Query;
};

// The three subscriptions in the order they are made.
using TEventQueries = std::array<TEventQuery, 3>;
const TEventQueries& DefaultEventQueries();

struct TWmiConnection {
  std::unique_ptr<TSWbemNamedValueSet> FStartedContext;
  std::unique_ptr<TSWbemNamedValueSet> FStoppedContext;
  std::unique_ptr<TSWbemNamedValueSet> FAccessedContext;
  std::unique_ptr<TSWbemLocator> FLocator;
  std::shared_ptr<ISWbemServices> FServices;
  std::unique_ptr<TSWbemSink> FSink;
};

// Creates the locator, connects, creates the contexts and the sink bound to
// `handler`. Any failure propagates: the caller takes the unavailable path.
// `factory` makes the capture source (by default the one of Linux).
void ConnectWmi(TWmiConnection& wmi, const QString& procRoot, TSWbemSink::ObjectReadyHandler handler,
                TCaptureSourceFactory factory = {});

// Adds each kind's context value and subscribes, in order. A failure
// propagates and leaves that kind and the later ones unsubscribed.
void SubscribeWmiEvents(TWmiConnection& wmi, const TEventQueries& queries = DefaultEventQueries());

// What the user is told of the capture that runs: every process as it
// starts (kernel events), or a look once a second and how to have more.
// Empty while not connected. The brief form fits one line of the About box
// and points to the help; the full one says how to switch.
// True where the capture looks at /proc once a second rather than seeing
// every process as it starts.
bool CaptureLooksOnceASecond(const TWmiConnection& wmi);
// While it looks once a second: whether this user may run the capture
// helper, so that the helper, not the group, is what failed (it could not
// open the process connector, usually because the administrator declined
// its capability).
bool CaptureHelperRefused(const TWmiConnection& wmi);
// While it looks once a second: why the kernel's events were refused where
// that is more than a want of privilege (a container, too many helpers of
// this user); else empty.
QString CaptureRefusal(const TWmiConnection& wmi);
// Why the kernel's programs could not be loaded in this process (errno and
// libbpf's decisive line), while the process connector serves here; else
// empty.
QString CaptureKernelRefusal(const TWmiConnection& wmi);
// Which feed serves the events ("the kernel's process events (BPF)", "the
// process connector", either through the capture helper); empty while it
// looks once a second.
QString CaptureFeed(const TWmiConnection& wmi);
QString DescribeCaptureBriefly(const TWmiConnection& wmi);
QString DescribeCapture(const TWmiConnection& wmi);

// Calls `onLoss` with the number of events lost (0: not known) each time
// the capture loses some, in order with the events, while `context` lives.
void WatchEventLoss(const TWmiConnection& wmi, QObject* context, std::function<void(quint64)> onLoss);

// Cancels the sink (ending every subscription), disconnects the locator and
// releases the objects; the services go last.
void DisconnectWmi(TWmiConnection& wmi);
