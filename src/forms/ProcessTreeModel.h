#pragma once
// The process tree window's rows: the nodes of the process history as a
// tree by parent, narrowed by a filter to the nodes it matches and their
// ancestors. It exists only while the window is open: made, it reads the
// whole history once and then follows the changes the history reports, so
// the history costs the window nothing while it is closed.
//
// The changes are gathered and applied together, at most once every
// kApplyMs, as one layout change: a busy machine's thousand events a second
// (each one dropping the oldest ended process at the history's capacity)
// cost the view a few layouts a second, not one row move each. Until then
// the rows are those of the last apply; a row whose process has gone since
// shows nothing.
//
// Each row's parent is its node's parent; siblings stay in the order they
// were first seen. Running processes are plain, ended ones greyed; one that
// started or ended within kHighlightMs has a green or red background until
// that time has passed.
#include "model/FindPattern.h"
#include "model/ProcessHistory.h"

#include <QAbstractItemModel>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class TProcessTreeModel : public QAbstractItemModel, public IProcessHistoryObserver {
  Q_OBJECT
public:
  enum TColumn { colName, colPid, colCommandLine, colUser, colStart, colEnd, colLifetime, colExitCode, colTimeLine,
                 ColumnCount };
  static constexpr qint64 kHighlightMs = 3000;
  static constexpr int kApplyMs = 200;

  // `now` gives the wall clock in ms since the epoch (a test may hold it).
  // A saved capture's tree is frozen: its time line ends at the last record
  // and nothing is new or just ended.
  // The model keeps the history alive: a window may outlive its owner's members.
  explicit TProcessTreeModel(std::shared_ptr<TProcessHistory> history, std::function<qint64()> now = {},
                             QObject* parent = nullptr, bool frozen = false);
  ~TProcessTreeModel() override;

  // Shows only the nodes the pattern matches in their name, PID, command
  // line, user or path, with their ancestors; a pattern that matches all
  // shows every node.
  void SetFilter(const TFindPattern& pattern);
  bool Filtering() const { return !FPattern.MatchesAll(); }
  // Rows shown, at every depth.
  qint32 ShownCount() const { return FShownCount; }

  // Brings the rows up to the history now, rather than at the next apply.
  void ApplyPending();
  // Applies at most every `ms` (never below kApplyMs): the view paces them
  // by what its last layout cost.
  void PaceApplies(int ms);

  // The history's slot behind a row (-1 for none, or for a row whose process
  // has gone since the last apply), and the row of a slot.
  qint32 SlotOf(const QModelIndex& index) const;
  QModelIndex IndexOf(qint32 slot, int column = 0) const;
  const TProcessHistory& History() const { return FHistory; }
  const std::shared_ptr<TProcessHistory>& SharedHistory() const { return FKeep; }

  // Where a node's life lies on the capture's time line so far: the
  // fractions of it at which it began (0: before the capture or unknown)
  // and ended (1: still running).
  struct TSpan {
    double Begin = 0;
    double End = 1;
  };
  TSpan TimeLineSpan(qint32 slot) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // IProcessHistoryObserver
  void NodeAdded(qint32 slot) override;
  void NodeChanged(qint32 slot) override;
  void NodeRemoving(qint32 slot) override;
  void HistoryCleared() override;

signals:
  // A row gained its first child.
  void BecameParent(const QModelIndex& index);

private:
  // A node's parent is always shown with it: the row's parent is the node's.
  // Rows as of the last apply: the node they show (its Seq) and its parent
  // then, so they stay whole while the history's slots change under them.
  struct TRow {
    bool Shown = false;
    quint64 Seq = 0;
    qint32 Parent = -1;
    std::vector<qint32> Children;  // slots, first seen first
  };
  // A row's slot, whether or not its process is still there.
  static qint32 RowSlot(const QModelIndex& index) { return index.isValid() ? qint32(index.internalId()) : -1; }
  bool Current(qint32 slot) const;
  void Pend(qint32 slot);
  bool Matches(qint32 slot) const;
  // `narrowed`: the pattern narrows the last one, so only its matches are tried.
  void Build(bool narrowed = false);
  // Shows a node not shown yet, with those of its ancestors not shown; a
  // parent that gains its first child is added to `becameParents`.
  void Show(qint32 slot, std::vector<qint32>& becameParents);
  std::vector<qint32>& SiblingsOf(qint32 slot);
  const std::vector<qint32>& SiblingsOf(qint32 slot) const;
  int RowIn(const std::vector<qint32>& siblings, qint32 slot) const;
  void HideRow(qint32 slot);
  // Hides a node shown neither as a match nor for a descendant, and so up.
  void HideUnneeded(qint32 slot);
  void Highlight(qint32 slot);
  void EndHighlights();

  std::shared_ptr<TProcessHistory> FKeep;
  TProcessHistory& FHistory;
  std::function<qint64()> FNow;
  bool FFrozen = false;
  TFindPattern FPattern;
  std::vector<TRow> FRows;  // by slot
  std::vector<qint32> FRoots;
  struct TMatched {
    qint32 Slot;
    quint64 Seq;
  };
  std::vector<TMatched> FMatched;  // the nodes the filter matched (not their ancestors)
  qint32 FShownCount = 0;
  struct THighlighted {
    qint32 Slot;
    quint64 Seq;
    qint64 UntilMs;
  };
  std::deque<THighlighted> FHighlighted;
  QTimer FHighlightTimer;
  // Slots the history changed since the last apply, each once.
  std::vector<qint32> FPending;
  std::vector<bool> FIsPending;  // by slot
  QTimer FApplyTimer;
};
