/*
 * Turns a process history into the rows of a tree: the processes that match a filter, plus the
 * ancestors needed to reach them. Rows are indexed by the history's slots but keep their own Seq
 * and Parent, because a slot can hold another process before the rows catch up. History callbacks
 * only queue a slot and start a timer; when it fires, the queued changes are applied within one
 * layout change, while a new filter rebuilds the rows within a model reset. Sibling lists stay
 * sorted by Seq, which the row lookup relies on. A second timer repaints rows whose start or end
 * colour has run out.
 */
#include "ProcessTreeModel.h"
#include "export/EventColumns.h"
#include "export/EventText.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QTextDocument>
#include <QPalette>
#include <algorithm>

namespace {
// A tooltip that shows the text as written, never as rich text; none for none.
QVariant PlainToolTip(const QString& text)
{
  return text.isEmpty() ? QVariant() : QVariant(Qt::convertFromPlainText(text));
}

// Translated as the list's captions are, the ones they share alike.
const char* const kCaptions[] = {
    QT_TRANSLATE_NOOP("EventFields", "Process Name"), QT_TRANSLATE_NOOP("EventFields", "Process ID"),
    QT_TRANSLATE_NOOP("EventFields", "Command Line"), QT_TRANSLATE_NOOP("EventFields", "User"),
    QT_TRANSLATE_NOOP("EventFields", "Start"),        QT_TRANSLATE_NOOP("EventFields", "End"),
    QT_TRANSLATE_NOOP("EventFields", "Lifetime"),     QT_TRANSLATE_NOOP("EventFields", "Exit Code"),
    QT_TRANSLATE_NOOP("EventFields", "Time Line")};
// Checks the number of captions only. Their order must follow the column constants too, since
// headerData picks a caption by section number.
static_assert(std::size(kCaptions) == TProcessTreeModel::ColumnCount);

QString TimeText(qint64 ms)
{
  return ms == kUnknownTime ? QString() : EventDateTimeText(QDateTime::fromMSecsSinceEpoch(ms));
}
}  // namespace

// The initialisers after FKeep use *FKeep, as `history` is empty once moved from. The rows are
// built before the model starts observing, so the first callback already finds them in place.
TProcessTreeModel::TProcessTreeModel(std::shared_ptr<TProcessHistory> history, std::function<qint64()> now,
                                     QObject* parent, bool frozen)
    : QAbstractItemModel(parent), FKeep(std::move(history)), FHistory(*FKeep),
      FNow(now ? std::move(now) : [] { return QDateTime::currentMSecsSinceEpoch(); }), FFrozen(frozen)
{
  // A frozen model measures time against the last moment the history saw, so lifetimes and time
  // line bars stand still instead of growing with the clock. The raw pointer stays valid because
  // FKeep holds the history.
  if (FFrozen)
    FNow = [h = &FHistory] { return h->LastSeenMs(); };
  // Sets how late a colour may go: an expired highlight is noticed at the next tick, about a
  // quarter of a second at most when the event loop is free.
  FHighlightTimer.setInterval(250);
  connect(&FHighlightTimer, &QTimer::timeout, this, &TProcessTreeModel::EndHighlights);
  // Not restarted by later changes: a stream of them is applied every
  // kApplyMs, never more often.
  FApplyTimer.setSingleShot(true);
  FApplyTimer.setInterval(kApplyMs);
  FApplyTimer.setTimerType(Qt::PreciseTimer);
  connect(&FApplyTimer, &QTimer::timeout, this, &TProcessTreeModel::ApplyPending);
  Build();
  FHistory.AddObserver(this);
}

TProcessTreeModel::~TProcessTreeModel()
{
  // The history is shared and may outlive this model, so it must not keep a pointer to it.
  FHistory.RemoveObserver(this);
}

// Tests a process against the filter over five texts, made one at a time as the pattern asks for
// them. The count passed to the pattern and the cases must agree: a further field needs a case of
// its own and a higher count.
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

// Makes all rows afresh from the history; it emits nothing, so a caller with views attached must
// wrap it in a model reset. With `narrowed`, only the earlier matches are tested again instead of
// every slot.
void TProcessTreeModel::Build(bool narrowed)
{
  FRows.assign(size_t(FHistory.SlotCount()), TRow());
  FRoots.clear();
  FHighlighted.clear();
  FShownCount = 0;
  FPending.clear();
  FIsPending.assign(size_t(FHistory.SlotCount()), false);
  FApplyTimer.stop();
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
      // Climbs from a match to the root and stops at the first ancestor already marked, since
      // everything above that one was marked with it. With A over B and B over C and D, a match on
      // C marks C, B and A; one on D then adds only D.
      for (qint32 a = s; a >= 0 && !FRows[size_t(a)].Shown; a = FHistory.Node(a).Parent) {
        FRows[size_t(a)].Shown = true;
        shown.push_back(a);
      }
    };
    if (narrowed) {
      // A remembered slot may have been freed or given to another process since, so its Seq must
      // still agree.
      for (const TMatched& m : FMatched)
        if (FHistory.InUse(m.Slot) && FHistory.Node(m.Slot).Seq == m.Seq)
          test(m.Slot);
    } else {
      for (qint32 s = 0; s < FHistory.SlotCount(); ++s)
        if (FHistory.InUse(s))
          test(s);
    }
    // Replaced only now, because the narrowed pass above reads the old list while the new one is
    // filled.
    FMatched = std::move(matched);
    // The climb collected children before their parents and in the order of the matches; the
    // sibling lists must come out sorted by Seq, or RowIn's binary search would miss rows.
    std::sort(shown.begin(), shown.end(), [this](qint32 a, qint32 b) { return FHistory.Node(a).Seq < FHistory.Node(b).Seq; });
  }
  // In the order first seen, so each parent's children are too.
  for (const qint32 s : shown) {
    TRow& row = FRows[size_t(s)];
    row.Shown = true;
    row.Seq = FHistory.Node(s).Seq;
    row.Parent = FHistory.Node(s).Parent;
    ++FShownCount;
    const qint32 p = row.Parent;
    (p < 0 ? FRoots : FRows[size_t(p)].Children).push_back(s);
    Highlight(s);
  }
}

void TProcessTreeModel::SetFilter(const TFindPattern& pattern)
{
  // Must be worked out before FPattern is replaced. Without a filter in force FMatched is empty,
  // so narrowing from it would show nothing; hence the Filtering() test.
  const bool narrowed = Filtering() && pattern.Narrows(FPattern);
  beginResetModel();
  FPattern = pattern;
  Build(narrowed);
  endResetModel();
}

// Goes by the row's own Parent, not the history's: the slot may already belong to another process
// while the old row still stands in its old list.
std::vector<qint32>& TProcessTreeModel::SiblingsOf(qint32 slot)
{
  const qint32 p = FRows[size_t(slot)].Parent;
  return p < 0 ? FRoots : FRows[size_t(p)].Children;
}

const std::vector<qint32>& TProcessTreeModel::SiblingsOf(qint32 slot) const
{
  const qint32 p = FRows[size_t(slot)].Parent;
  return p < 0 ? FRoots : FRows[size_t(p)].Children;
}

// Finds a row number by binary search on Seq, so the list must be sorted by it. Among siblings
// with Seq 3, 8 and 12, the slot with 12 is row 2. Gives -1 when the slot is not in the list.
int TProcessTreeModel::RowIn(const std::vector<qint32>& siblings, qint32 slot) const
{
  const quint64 seq = FRows[size_t(slot)].Seq;
  const auto at = std::lower_bound(siblings.begin(), siblings.end(), seq,
                                   [this](qint32 s, quint64 q) { return FRows[size_t(s)].Seq < q; });
  return at != siblings.end() && *at == slot ? int(at - siblings.begin()) : -1;
}

// Whether the row still stands for the process it was made for. Between a change in the history
// and the next apply, a slot can be free or hold a process with another Seq; such a row is still
// counted but has no data.
bool TProcessTreeModel::Current(qint32 slot) const
{
  return size_t(slot) < FRows.size() && FRows[size_t(slot)].Shown && FHistory.InUse(slot)
         && FHistory.Node(slot).Seq == FRows[size_t(slot)].Seq;
}

// Gives -1 for an invalid index, one of another model, or a row whose process has gone, so callers
// may pass the result to the history once it is not negative.
qint32 TProcessTreeModel::SlotOf(const QModelIndex& index) const
{
  const qint32 s = index.model() == this ? RowSlot(index) : -1;
  return s >= 0 && Current(s) ? s : -1;
}

// Answers from the rows as last laid out, without asking whether the process still exists, so that
// parent() agrees with index() until the next apply.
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
  const qint32 p = RowSlot(parent);
  const std::vector<qint32>& children = p < 0 ? FRoots : FRows[size_t(p)].Children;
  if (size_t(row) >= children.size())
    return {};
  // The slot travels in the index as its internal id, which lets parent() and data() find the row
  // without a search from the root.
  return createIndex(row, column, quintptr(children[size_t(row)]));
}

QModelIndex TProcessTreeModel::parent(const QModelIndex& child) const
{
  const qint32 s = RowSlot(child);
  if (s < 0)
    return {};
  return IndexOf(FRows[size_t(s)].Parent);
}

int TProcessTreeModel::rowCount(const QModelIndex& parent) const
{
  // By Qt's convention for trees only column 0 has children; the other cells of a row report none.
  if (parent.isValid() && parent.column() != 0)
    return 0;
  const qint32 p = RowSlot(parent);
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

Qt::ItemFlags TProcessTreeModel::flags(const QModelIndex& index) const
{
  Qt::ItemFlags flags = QAbstractItemModel::flags(index);
  // An ended process has all the children it will have (a late one shows
  // at the next apply, which lays the rows out again): a view laying out a
  // large tree need not ask whether one without is expanded.
  const qint32 s = SlotOf(index);
  if (s >= 0 && FHistory.Node(s).Ended && FHistory.Node(s).ChildCount == 0)
    flags |= Qt::ItemNeverHasChildren;
  return flags;
}

// Sets the pause between applies, never below kApplyMs. The tree window passes four times what its
// last layout took, up to 2000 ms, so a layout of 300 ms asks for 1200 ms.
void TProcessTreeModel::PaceApplies(int ms)
{
  FApplyTimer.setInterval(qMax(ms, kApplyMs));
}

// Gives begin and end as fractions of the time from the first moment seen until now. With first
// 1000, now 5000, start 2000 and end 4000, the span is 0.25 to 0.75. Times outside are clamped to
// 0 and 1.
TProcessTreeModel::TSpan TProcessTreeModel::TimeLineSpan(qint32 slot) const
{
  TSpan span;
  const TProcessNode& n = FHistory.Node(slot);
  const qint64 first = FHistory.FirstSeenMs();
  const qint64 now = FNow();
  // Also keeps the division below from a zero or negative length.
  if (first == kUnknownTime || now <= first)
    return span;
  const double length = double(now - first);
  auto at = [&](qint64 ms) { return qBound(0.0, double(ms - first) / length, 1.0); };
  if (n.StartMs != kUnknownTime)
    span.Begin = at(n.StartMs);
  // An ended process whose end time is unknown gets an empty span at its beginning, which the
  // delegate still draws as a narrow mark.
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
      // The start may lie after the current time, for instance when the clock was set back; the
      // lifetime then counts as zero.
      return LifetimeText(qMax<qint64>(0, FNow() - n.StartMs), QLocale::system());
    case colExitCode:
      return ExitStatusText(n.ExitStatus);
    default:
      return {};
    }
  case Qt::ToolTipRole:
    // Paths and command lines are anyone's text: never taken for rich text.
    if (index.column() == colName)
      return PlainToolTip(FHistory.Text(n.Path));
    if (index.column() == colStart && n.StartMs == kUnknownTime)
      return tr("Running before the capture began");
    if (index.column() == colCommandLine)
      return PlainToolTip(FHistory.Text(n.CommandLine));
    return {};
  case Qt::ForegroundRole:
    if (n.Ended)
      return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
    return {};
  case Qt::BackgroundRole: {
    if (FFrozen)
      return {};
    // The colour is worked out from the time at each call and not stored, so it vanishes only when
    // the row is painted again; EndHighlights asks for that. The end is tested first: a process
    // that began and ended just now shows as ended.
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

// Adds a row for the slot and for each ancestor not yet shown. A parent that gets its first child
// here is added to `becameParents`, to be announced once the layout is complete.
void TProcessTreeModel::Show(qint32 slot, std::vector<qint32>& becameParents)
{
  std::vector<qint32> chain;
  for (qint32 s = slot; s >= 0 && !FRows[size_t(s)].Shown; s = FHistory.Node(s).Parent)
    chain.push_back(s);
  // From the topmost ancestor down, because setting a row clears its list of children: a parent
  // set after its child would lose it.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const TProcessNode& n = FHistory.Node(*it);
    TRow& row = FRows[size_t(*it)];
    row = TRow{true, n.Seq, n.Parent, {}};
    std::vector<qint32>& siblings = SiblingsOf(*it);
    const auto at = std::lower_bound(siblings.begin(), siblings.end(), n.Seq,
                                     [this](qint32 x, quint64 q) { return FRows[size_t(x)].Seq < q; });
    // Inserted at its place by Seq, not at the end, as an ancestor shown late may be older than
    // its siblings: Seq 6 among 4 and 9 becomes row 1.
    siblings.insert(at, *it);
    ++FShownCount;
    if (n.Parent >= 0 && siblings.size() == 1)
      becameParents.push_back(n.Parent);
  }
}

// Queues a slot once, however often it changes before the next apply. Only the slot is kept; the
// apply reads from the history what became of it.
void TProcessTreeModel::Pend(qint32 slot)
{
  if (size_t(slot) >= FIsPending.size())
    FIsPending.resize(size_t(FHistory.SlotCount()), false);
  if (!FIsPending[size_t(slot)]) {
    FIsPending[size_t(slot)] = true;
    FPending.push_back(slot);
  }
  if (!FApplyTimer.isActive())
    FApplyTimer.start();
}

void TProcessTreeModel::NodeAdded(qint32 slot)
{
  Pend(slot);
}

void TProcessTreeModel::NodeChanged(qint32 slot)
{
  Pend(slot);
}

// The row stays for now. The apply recognises it as gone because the slot is then free or its Seq
// differs.
void TProcessTreeModel::NodeRemoving(qint32 slot)
{
  Pend(slot);
}

// Brings the rows up to date with the queued slots in one layout change. The order matters: rows
// of gone processes leave first, which frees reused slots for their new process, then rows the
// filter no longer needs, then new ones enter, and persistent indexes are mapped last.
void TProcessTreeModel::ApplyPending()
{
  FApplyTimer.stop();
  if (FPending.empty())
    return;
  std::vector<qint32> pending;
  // Taken out and unmarked first, so a change arriving while the signals below are handled is
  // queued for the next apply.
  pending.swap(FPending);
  for (const qint32 s : pending)
    FIsPending[size_t(s)] = false;
  if (FRows.size() < size_t(FHistory.SlotCount()))
    FRows.resize(size_t(FHistory.SlotCount()));

  emit layoutAboutToBeChanged();
  // Read after the signal, since views may make persistent indexes while handling it. Their Seqs
  // are saved now because the rows are about to be overwritten.
  const QModelIndexList before = persistentIndexList();
  std::vector<quint64> beforeSeqs;
  beforeSeqs.reserve(size_t(before.size()));
  for (const QModelIndex& i : before)
    beforeSeqs.push_back(FRows[size_t(RowSlot(i))].Seq);

  // The rows whose process went (its slot may hold another by now). The
  // history drops a process only after its children, so theirs went too;
  // any left below are taken along all the same.
  std::vector<qint32> gone;
  for (const qint32 s : pending)
    if (FRows[size_t(s)].Shown && !Current(s)) {
      FRows[size_t(s)].Shown = false;
      gone.push_back(s);
    }
  // Goes by position because the list grows as children are appended, which carries the search
  // down the whole branch.
  for (size_t i = 0; i < gone.size(); ++i)
    for (const qint32 c : FRows[size_t(gone[i])].Children)
      if (FRows[size_t(c)].Shown) {
        FRows[size_t(c)].Shown = false;
        gone.push_back(c);
      }
  std::vector<qint32> parents;
  // The parents must be noted before the gone rows are reset, as that wipes their Parent. Each
  // parent's list is then filtered once, however many children it lost.
  for (const qint32 s : gone)
    parents.push_back(FRows[size_t(s)].Parent);
  std::sort(parents.begin(), parents.end());
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
  const auto hidden = [this](qint32 x) { return !FRows[size_t(x)].Shown; };
  for (const qint32 p : parents)
    if (p < 0)
      std::erase_if(FRoots, hidden);
    else if (FRows[size_t(p)].Shown)
      std::erase_if(FRows[size_t(p)].Children, hidden);
  for (const qint32 s : gone)
    FRows[size_t(s)] = TRow();
  FShownCount -= qint32(gone.size());
  // Under a filter: those kept for a descendant that went, or for a match
  // an exec renamed away.
  for (const qint32 p : parents)
    if (p >= 0)
      HideUnneeded(p);
  for (const qint32 s : pending)
    if (Current(s))
      HideUnneeded(s);

  // Those now to be shown, first seen first, with their ancestors.
  std::vector<qint32> fresh;
  for (const qint32 s : pending)
    if (FHistory.InUse(s) && !FRows[size_t(s)].Shown && Matches(s))
      fresh.push_back(s);
  std::sort(fresh.begin(), fresh.end(),
            [this](qint32 a, qint32 b) { return FHistory.Node(a).Seq < FHistory.Node(b).Seq; });
  std::vector<qint32> becameParents;
  for (const qint32 s : fresh) {
    if (FRows[size_t(s)].Shown)
      continue;
    if (Filtering())
      FMatched.push_back({s, FHistory.Node(s).Seq});
    Show(s, becameParents);
  }
  for (const qint32 s : pending)
    if (Current(s))
      Highlight(s);

  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i) {
    const qint32 s = RowSlot(before[i]);
    const TRow& row = FRows[size_t(s)];
    // A persistent index follows its process to the new row number. If the slot now shows another
    // process, the Seq differs and the index becomes invalid, so a selection does not jump to a
    // stranger.
    after.push_back(row.Shown && row.Seq == beforeSeqs[size_t(i)]
                        ? createIndex(RowIn(SiblingsOf(s), s), before[i].column(), quintptr(s))
                        : QModelIndex());
  }
  changePersistentIndexList(before, after);
  emit layoutChanged();
  // Only after layoutChanged, as the receiver may expand the row at once and needs indexes of the
  // finished layout.
  for (const qint32 p : becameParents)
    if (FRows[size_t(p)].Shown && !FRows[size_t(p)].Children.empty())
      emit BecameParent(IndexOf(p));
}

// The slot must be shown and stand in its parent's list, as the result of RowIn is used unchecked.
// The list is looked up before the row is reset, which would lose Parent.
void TProcessTreeModel::HideRow(qint32 slot)
{
  std::vector<qint32>& siblings = SiblingsOf(slot);
  siblings.erase(siblings.begin() + RowIn(siblings, slot));
  FRows[size_t(slot)] = TRow();
  --FShownCount;
}

void TProcessTreeModel::HideUnneeded(qint32 slot)
{
  // Shown only for descendants it no longer has, or for a match it no
  // longer is: the rows a filter made afresh would leave out go.
  while (slot >= 0 && FRows[size_t(slot)].Shown && FRows[size_t(slot)].Children.empty() && !Matches(slot)) {
    const qint32 parent = FRows[size_t(slot)].Parent;
    HideRow(slot);
    // Hiding a row may leave its parent without children, so the parent is tested next; the climb
    // ends at the first ancestor that matches or still has a child.
    slot = parent;
  }
}

void TProcessTreeModel::HistoryCleared()
{
  beginResetModel();
  // Pend and ApplyPending grow the emptied lists again when processes arrive.
  FRows.clear();
  FRoots.clear();
  FHighlighted.clear();
  FShownCount = 0;
  FPending.clear();
  FIsPending.clear();
  FApplyTimer.stop();
  endResetModel();
}

// Remembers when a recently started or ended process loses its colour. A process noted twice, for
// its start and then its end, is merely painted once more than needed.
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
    // The slot may have passed to another process meanwhile; that one has its own entry if it
    // needs one. A row not shown yields an invalid index and is skipped.
    if (FHistory.InUse(h.Slot) && FHistory.Node(h.Slot).Seq == h.Seq) {
      const QModelIndex first = IndexOf(h.Slot, 0);
      if (first.isValid())
        emit dataChanged(first, IndexOf(h.Slot, ColumnCount - 1), {Qt::BackgroundRole});
    }
  }
  FHighlighted.swap(still);
  // Without colours left to end the timer rests, until Highlight starts it again.
  if (FHighlighted.empty())
    FHighlightTimer.stop();
}
