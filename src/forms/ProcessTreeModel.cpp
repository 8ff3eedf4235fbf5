#include "ProcessTreeModel.h"
#include "export/EventColumns.h"
#include "export/EventText.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>

namespace {
// Translated as the list's captions are, the ones they share alike.
const char* const kCaptions[] = {
    QT_TRANSLATE_NOOP("EventFields", "Process Name"), QT_TRANSLATE_NOOP("EventFields", "Process ID"),
    QT_TRANSLATE_NOOP("EventFields", "Command Line"), QT_TRANSLATE_NOOP("EventFields", "User"),
    QT_TRANSLATE_NOOP("EventFields", "Start"),        QT_TRANSLATE_NOOP("EventFields", "End"),
    QT_TRANSLATE_NOOP("EventFields", "Lifetime"),     QT_TRANSLATE_NOOP("EventFields", "Exit Code"),
    QT_TRANSLATE_NOOP("EventFields", "Time Line")};
static_assert(std::size(kCaptions) == TProcessTreeModel::ColumnCount);

QString TimeText(qint64 ms)
{
  return ms == kUnknownTime ? QString() : EventDateTimeText(QDateTime::fromMSecsSinceEpoch(ms));
}
}  // namespace

TProcessTreeModel::TProcessTreeModel(std::shared_ptr<TProcessHistory> history, std::function<qint64()> now,
                                     QObject* parent, bool frozen)
    : QAbstractItemModel(parent), FKeep(std::move(history)), FHistory(*FKeep),
      FNow(now ? std::move(now) : [] { return QDateTime::currentMSecsSinceEpoch(); }), FFrozen(frozen)
{
  if (FFrozen)
    FNow = [h = &FHistory] { return h->LastSeenMs(); };
  FHighlightTimer.setInterval(250);
  connect(&FHighlightTimer, &QTimer::timeout, this, &TProcessTreeModel::EndHighlights);
  Build();
  FHistory.AddObserver(this);
}

TProcessTreeModel::~TProcessTreeModel()
{
  FHistory.RemoveObserver(this);
}

bool TProcessTreeModel::Matches(qint32 slot) const
{
  const TProcessNode& n = FHistory.Node(slot);
  // The texts most likely to decide first; the PID's is made only if needed.
  return FPattern.Matches(5, [&](int i) {
    switch (i) {
    case 0:
      return FHistory.Text(n.Name);
    case 1:
      return FHistory.Text(n.CommandLine);
    case 2:
      return FHistory.Text(n.Path);
    case 3:
      return FHistory.Text(n.User);
    default:
      return QString::number(n.Pid);
    }
  });
}

void TProcessTreeModel::Build(bool narrowed)
{
  FRows.assign(size_t(FHistory.SlotCount()), TRow());
  FRoots.clear();
  FHighlighted.clear();
  FShownCount = 0;
  std::vector<qint32> shown;
  if (FPattern.MatchesAll()) {
    shown = FHistory.SlotsInOrder();
    FMatched.clear();
  } else {
    // Typed on, only what matched before can match now.
    std::vector<TMatched> matched;
    auto test = [&](qint32 s) {
      if (!Matches(s))
        return;
      matched.push_back({s, FHistory.Node(s).Seq});
      for (qint32 a = s; a >= 0 && !FRows[size_t(a)].Shown; a = FHistory.Node(a).Parent) {
        FRows[size_t(a)].Shown = true;
        shown.push_back(a);
      }
    };
    if (narrowed) {
      for (const TMatched& m : FMatched)
        if (FHistory.InUse(m.Slot) && FHistory.Node(m.Slot).Seq == m.Seq)
          test(m.Slot);
    } else {
      for (qint32 s = 0; s < FHistory.SlotCount(); ++s)
        if (FHistory.InUse(s))
          test(s);
    }
    FMatched = std::move(matched);
    std::sort(shown.begin(), shown.end(), [this](qint32 a, qint32 b) { return FHistory.Node(a).Seq < FHistory.Node(b).Seq; });
  }
  // In the order first seen, so each parent's children are too.
  for (const qint32 s : shown) {
    FRows[size_t(s)].Shown = true;
    ++FShownCount;
    const qint32 p = FHistory.Node(s).Parent;
    (p < 0 ? FRoots : FRows[size_t(p)].Children).push_back(s);
    Highlight(s);
  }
}

void TProcessTreeModel::SetFilter(const TFindPattern& pattern)
{
  const bool narrowed = Filtering() && pattern.Narrows(FPattern);
  beginResetModel();
  FPattern = pattern;
  Build(narrowed);
  endResetModel();
}

std::vector<qint32>& TProcessTreeModel::SiblingsOf(qint32 slot)
{
  const qint32 p = FHistory.Node(slot).Parent;
  return p < 0 ? FRoots : FRows[size_t(p)].Children;
}

const std::vector<qint32>& TProcessTreeModel::SiblingsOf(qint32 slot) const
{
  const qint32 p = FHistory.Node(slot).Parent;
  return p < 0 ? FRoots : FRows[size_t(p)].Children;
}

int TProcessTreeModel::RowIn(const std::vector<qint32>& siblings, qint32 slot) const
{
  const quint64 seq = FHistory.Node(slot).Seq;
  const auto at = std::lower_bound(siblings.begin(), siblings.end(), seq,
                                   [this](qint32 s, quint64 q) { return FHistory.Node(s).Seq < q; });
  return at != siblings.end() && *at == slot ? int(at - siblings.begin()) : -1;
}

qint32 TProcessTreeModel::SlotOf(const QModelIndex& index) const
{
  return index.isValid() && index.model() == this ? qint32(index.internalId()) : -1;
}

QModelIndex TProcessTreeModel::IndexOf(qint32 slot, int column) const
{
  if (slot < 0 || size_t(slot) >= FRows.size() || !FRows[size_t(slot)].Shown)
    return {};
  const int row = RowIn(SiblingsOf(slot), slot);
  return row < 0 ? QModelIndex() : createIndex(row, column, quintptr(slot));
}

QModelIndex TProcessTreeModel::index(int row, int column, const QModelIndex& parent) const
{
  if (column < 0 || column >= ColumnCount || row < 0)
    return {};
  const qint32 p = SlotOf(parent);
  const std::vector<qint32>& children = p < 0 ? FRoots : FRows[size_t(p)].Children;
  if (size_t(row) >= children.size())
    return {};
  return createIndex(row, column, quintptr(children[size_t(row)]));
}

QModelIndex TProcessTreeModel::parent(const QModelIndex& child) const
{
  const qint32 s = SlotOf(child);
  if (s < 0)
    return {};
  return IndexOf(FHistory.Node(s).Parent);
}

int TProcessTreeModel::rowCount(const QModelIndex& parent) const
{
  if (parent.isValid() && parent.column() != 0)
    return 0;
  const qint32 p = SlotOf(parent);
  return int(p < 0 ? FRoots.size() : FRows[size_t(p)].Children.size());
}

int TProcessTreeModel::columnCount(const QModelIndex&) const
{
  return ColumnCount;
}

bool TProcessTreeModel::hasChildren(const QModelIndex& parent) const
{
  return rowCount(parent) > 0;
}

TProcessTreeModel::TSpan TProcessTreeModel::TimeLineSpan(qint32 slot) const
{
  TSpan span;
  const TProcessNode& n = FHistory.Node(slot);
  const qint64 first = FHistory.FirstSeenMs();
  const qint64 now = FNow();
  if (first == kUnknownTime || now <= first)
    return span;
  const double length = double(now - first);
  auto at = [&](qint64 ms) { return qBound(0.0, double(ms - first) / length, 1.0); };
  if (n.StartMs != kUnknownTime)
    span.Begin = at(n.StartMs);
  if (n.Ended)
    span.End = n.EndMs != kUnknownTime ? at(n.EndMs) : span.Begin;
  return span;
}

QVariant TProcessTreeModel::data(const QModelIndex& index, int role) const
{
  const qint32 s = SlotOf(index);
  if (s < 0)
    return {};
  const TProcessNode& n = FHistory.Node(s);
  switch (role) {
  case Qt::DisplayRole:
    switch (index.column()) {
    case colName:
      return FHistory.Text(n.Name);
    case colPid:
      return n.Pid;
    case colCommandLine:
      return FHistory.Text(n.CommandLine);
    case colUser:
      return FHistory.Text(n.User);
    case colStart:
      return TimeText(n.StartMs);
    case colEnd:
      return n.Ended ? TimeText(n.EndMs) : QString();
    case colLifetime:
      if (n.StartMs == kUnknownTime)
        return QString();
      if (n.Ended)
        return n.EndMs == kUnknownTime ? QString() : LifetimeText(n.EndMs - n.StartMs, QLocale::system());
      return LifetimeText(qMax<qint64>(0, FNow() - n.StartMs), QLocale::system());
    case colExitCode:
      return ExitStatusText(n.ExitStatus);
    default:
      return {};
    }
  case Qt::ToolTipRole:
    if (index.column() == colName)
      return FHistory.Text(n.Path);
    if (index.column() == colStart && n.StartMs == kUnknownTime)
      return tr("Running before the capture began");
    if (index.column() == colCommandLine)
      return FHistory.Text(n.CommandLine);
    return {};
  case Qt::ForegroundRole:
    if (n.Ended)
      return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
    return {};
  case Qt::BackgroundRole: {
    if (FFrozen)
      return {};
    const qint64 now = FNow();
    if (n.Ended && n.EndMs != kUnknownTime && now - n.EndMs < kHighlightMs)
      return QColor(255, 0, 0, 64);
    if (!n.Ended && n.StartMs != kUnknownTime && now - n.StartMs < kHighlightMs)
      return QColor(51, 204, 0, 72);
    return {};
  }
  default:
    return {};
  }
}

QVariant TProcessTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount || role != Qt::DisplayRole)
    return {};
  return QCoreApplication::translate("EventFields", kCaptions[section]);
}

void TProcessTreeModel::ShowLive(qint32 slot)
{
  std::vector<qint32> chain;
  for (qint32 s = slot; s >= 0 && !FRows[size_t(s)].Shown; s = FHistory.Node(s).Parent)
    chain.push_back(s);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const qint32 s = *it;
    const qint32 p = FHistory.Node(s).Parent;
    std::vector<qint32>& siblings = SiblingsOf(s);
    const quint64 seq = FHistory.Node(s).Seq;
    const auto at = std::lower_bound(siblings.begin(), siblings.end(), seq,
                                     [this](qint32 x, quint64 q) { return FHistory.Node(x).Seq < q; });
    const int row = int(at - siblings.begin());
    beginInsertRows(IndexOf(p), row, row);
    siblings.insert(siblings.begin() + row, s);
    FRows[size_t(s)].Shown = true;
    ++FShownCount;
    endInsertRows();
    if (p >= 0 && siblings.size() == 1)
      emit BecameParent(IndexOf(p));
  }
}

void TProcessTreeModel::NodeAdded(qint32 slot)
{
  if (size_t(slot) >= FRows.size())
    FRows.resize(size_t(FHistory.SlotCount()));
  FRows[size_t(slot)] = TRow();
  if (Matches(slot)) {
    if (Filtering())
      FMatched.push_back({slot, FHistory.Node(slot).Seq});
    ShowLive(slot);
    Highlight(slot);
  }
}

void TProcessTreeModel::NodeChanged(qint32 slot)
{
  if (FRows[size_t(slot)].Shown) {
    emit dataChanged(IndexOf(slot, 0), IndexOf(slot, ColumnCount - 1));
    Highlight(slot);
    HideUnneeded(slot);  // an exec may have renamed it past the filter
  } else if (Matches(slot)) {
    FMatched.push_back({slot, FHistory.Node(slot).Seq});
    ShowLive(slot);
    Highlight(slot);
  }
}

void TProcessTreeModel::NodeRemoving(qint32 slot)
{
  if (!FRows[size_t(slot)].Shown)
    return;
  const qint32 parent = FHistory.Node(slot).Parent;
  HideRow(slot);
  HideUnneeded(parent);
}

void TProcessTreeModel::HideRow(qint32 slot)
{
  std::vector<qint32>& siblings = SiblingsOf(slot);
  const int at = RowIn(siblings, slot);
  beginRemoveRows(IndexOf(FHistory.Node(slot).Parent), at, at);
  siblings.erase(siblings.begin() + at);
  FRows[size_t(slot)] = TRow();
  --FShownCount;
  endRemoveRows();
}

void TProcessTreeModel::HideUnneeded(qint32 slot)
{
  // Shown only for descendants it no longer has, or for a match it no
  // longer is: the rows a filter made afresh would leave out go.
  while (slot >= 0 && FRows[size_t(slot)].Shown && FRows[size_t(slot)].Children.empty() && !Matches(slot)) {
    const qint32 parent = FHistory.Node(slot).Parent;
    HideRow(slot);
    slot = parent;
  }
}

void TProcessTreeModel::HistoryCleared()
{
  beginResetModel();
  FRows.clear();
  FRoots.clear();
  FHighlighted.clear();
  FShownCount = 0;
  endResetModel();
}

void TProcessTreeModel::Highlight(qint32 slot)
{
  const TProcessNode& n = FHistory.Node(slot);
  const qint64 since = n.Ended ? n.EndMs : n.StartMs;
  if (FFrozen || since == kUnknownTime || FNow() - since >= kHighlightMs)
    return;
  FHighlighted.push_back({slot, n.Seq, since + kHighlightMs});
  if (!FHighlightTimer.isActive())
    FHighlightTimer.start();
}

void TProcessTreeModel::EndHighlights()
{
  // Their colour is made from the clock: a row past its time is painted again.
  const qint64 now = FNow();
  std::deque<THighlighted> still;
  for (const THighlighted& h : FHighlighted) {
    if (h.UntilMs > now) {
      still.push_back(h);
      continue;
    }
    if (FHistory.InUse(h.Slot) && FHistory.Node(h.Slot).Seq == h.Seq) {
      const QModelIndex first = IndexOf(h.Slot, 0);
      if (first.isValid())
        emit dataChanged(first, IndexOf(h.Slot, ColumnCount - 1), {Qt::BackgroundRole});
    }
  }
  FHighlighted.swap(still);
  if (FHighlighted.empty())
    FHighlightTimer.stop();
}
