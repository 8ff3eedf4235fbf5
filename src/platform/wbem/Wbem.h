#pragma once
// The WMI scripting objects the program uses, answered by a capture source
// (by default the process source of this machine's /proc).
//
// Contract:
// - TSWbemLocator::ConnectServer connects to the local computer only: server
//   "." (or empty), namespace root/cimv2 (either slash, any case), no
//   credentials. It fails with EWbemError otherwise, or when the /proc tree
//   cannot be read.
// - ISWbemServices::ExecNotificationQueryAsync accepts the WQL event queries
//   of Wql.h in language "WQL" and refuses everything else with EWbemError.
//   On return the subscription is active; its first scan is a silent baseline.
// - Every event is reported on the sink's OnObjectReady, on the thread that
//   made the subscription, from its Qt event loop (modal loops included),
//   with a copy of the context given to the subscription.
// - An exception escaping OnObjectReady does not stop delivery: it is handed
//   to the application's unhandled-exception report and delivery goes on.
// - TSWbemSink::Cancel ends every subscription made with the sink; nothing
//   is reported on it afterwards, even for events of a scan in progress.
#include "platform/core/CaptureSource.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class EWbemError : public std::runtime_error {
public:
  explicit EWbemError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// A named value set: names ignore case, as in WMI.
class TSWbemNamedValueSet {
public:
  void Add(const QString& name, const QVariant& value, int flags = 0);
  // The value stored under `name`; a null QVariant when there is none.
  QVariant Item(const QString& name) const;
  // Tells the sets' contents apart: a set's stamp changes with each Add, a
  // copy keeps it, and no two sets made apart share one. What was read from
  // a set can so be kept under its stamp: a subscription's context is the
  // same for each of its events.
  quint64 Stamp() const { return FStamp; }

private:
  static quint64 NextStamp();

  std::vector<std::pair<QString, QVariant>> FItems;
  quint64 FStamp = NextStamp();
};

// A WMI object: an event or a Win32_Process instance. Properties are read by
// name (ignoring case); reading a property the class does not have fails with
// EWbemError ("Not found"), as WMI does.
// TIME_CREATED of an event object, as WMI gives it: a FILETIME (100 ns
// steps since 1601-01-01 UTC) of when the event happened, where the source
// told it. FileTimeOf turns the kernel's CLOCK_MONOTONIC time of an event
// into it.
constexpr quint64 kFileTimeOfUnixEpoch = 116444736000000000ull;
quint64 FileTimeOf(std::uint64_t monotonicNs);

class TSWbemObject {
public:
  // An instance of Win32_Process made from a snapshot of the process source.
  static TSWbemObject ProcessInstance(std::shared_ptr<const TProcSnapshot> snapshot);
  // An empty instance of `className` whose properties are set one by one.
  static TSWbemObject SpawnInstance(const QString& className);
  // An intrinsic event object whose TargetInstance is `target`.
  static TSWbemObject Event(const QString& eventClass, TSWbemObject target);

  const QString& Class() const { return FClass; }
  QVariant Property(const QString& name) const;
  void SetProperty(const QString& name, const QVariant& value);
  const TSWbemObject& TargetInstance() const;
  // The source's snapshot behind a Win32_Process instance, with what it
  // knows beyond the class's properties; nullptr for an object made by hand.
  const TProcSnapshot* Snapshot() const { return FSnapshot.get(); }

private:
  QString FClass;
  std::shared_ptr<const TProcSnapshot> FSnapshot;
  QHash<QString, QVariant> FProperties;  // keyed by lower-case name
  std::shared_ptr<TSWbemObject> FTarget;
};

class TSWbemSink : public QObject {
  Q_OBJECT
public:
  using ObjectReadyHandler =
      std::function<void(TSWbemSink& sender, const TSWbemObject& object, const TSWbemNamedValueSet* context)>;

  explicit TSWbemSink(QObject* parent = nullptr);
  ~TSWbemSink() override;

  ObjectReadyHandler OnObjectReady;

  void Cancel();
  int ActiveSubscriptions() const { return int(FSubscriptions.size()); }

private:
  friend class ISWbemServices;
  struct Link {
    std::weak_ptr<TCaptureSource> Source;
    int Handle;
  };
  void Report(const TSWbemObject& object, const TSWbemNamedValueSet* context);

  std::vector<Link> FSubscriptions;
};

class ISWbemServices {
public:
  explicit ISWbemServices(std::shared_ptr<TCaptureSource> source) : FSource(std::move(source)) {}

  void ExecNotificationQueryAsync(TSWbemSink& sink, const QString& query,
                                  const QString& language = QStringLiteral("WQL"), int flags = 0,
                                  const TSWbemNamedValueSet* namedValueSet = nullptr,
                                  const TSWbemNamedValueSet* asyncContext = nullptr);

  TCaptureSource& Source() const { return *FSource; }

private:
  std::shared_ptr<TCaptureSource> FSource;
};

class TSWbemLocator {
public:
  // `factory` makes the capture source of each connection from `procRoot`;
  // by default the process source of Linux (platform/procfs).
  explicit TSWbemLocator(QString procRoot = QStringLiteral("/proc"), TCaptureSourceFactory factory = {});

  std::shared_ptr<ISWbemServices> ConnectServer(const QString& server, const QString& nameSpace,
                                                const QString& user = {}, const QString& password = {},
                                                const QString& locale = {}, const QString& authority = {},
                                                int securityFlags = 0,
                                                const TSWbemNamedValueSet* namedValueSet = nullptr);
  // Releases the locator's hold on its connections; those given out stay valid.
  void Disconnect();

private:
  QString FProcRoot;
  TCaptureSourceFactory FFactory;
};
