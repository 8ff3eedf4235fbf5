#pragma once
// When the event list takes the store's new rows: in batches, at most one
// per kBatchMs, at once when the last batch is older than that, else when it
// is; never while the window cannot be seen: hidden, minimised, or wholly
// covered where the window system tells (it catches up when it is shown,
// restored or uncovered). A store that shrank shows at once, so that no row
// past the store is ever asked for.
//
// Each batch costs a paint and a round trip to the X server, which under a
// steady stream cost more than the rows they paint, so the list is painted
// by time, ten times a second at most: as live as the eye reads a list. A
// row so waits at most kBatchMs, and a fork without exec reaches the store
// 30 ms after its event: with the paint, within about 140 ms.
//
// A batch that brought more than twice the rows the list shows replaced
// every row on screen before anyone could read one: in such a flood the
// next batch waits kFloodBatchMs, and the list, painted afresh each time,
// paints four times a second instead of ten; once a batch brings fewer,
// ten again.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class QWidget;
class QWindow;
class TEventListModel;
class TEventStore;
class TWindowCover;

class TListBatching : public QObject {
public:
  // Watches `window` (shown, minimised, uncovered) for the list `model`
  // shows of `store`; it must go before any of them.
  TListBatching(QWidget& window, TEventListModel& model, const TEventStore& store);

  static constexpr int kBatchMs = 100;
  static constexpr int kFloodBatchMs = 250;

  // How many rows the list shows at its present size (none told: a flood
  // is never seen).
  void SetRowsShown(std::function<int()> rowsShown) { FRowsShown = std::move(rowsShown); }

  // Called after every change of the store.
  void Refresh();
  // Takes the new rows now (a pause shows what the commands will read).
  void ShowNewRows();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  bool ListCanBeSeen() const;

  QWidget& FWindow;
  TEventListModel& FModel;
  const TEventStore& FStore;
  QPointer<QWindow> FWatched;  // the window's native window, once it has one
  TWindowCover* FCover = nullptr;  // whether others cover it (a child of FWatched)
  QTimer FNextBatch;
  QElapsedTimer FLastBatch;
  bool FBehind = false;  // the store changed since the list's last batch
  std::function<int()> FRowsShown;
  int FInterval = kBatchMs;  // from the last batch to the next
};
