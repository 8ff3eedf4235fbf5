#include "ListBatching.h"
#include "EventListModel.h"
#include "platform/ui/WindowCover.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

TListBatching::TListBatching(QWidget& window, TEventListModel& model, const TEventStore& store)
    : FWindow(window), FModel(model), FStore(store)
{
  FNextBatch.setSingleShot(true);
  connect(&FNextBatch, &QTimer::timeout, this, [this] {
    if (ListCanBeSeen())
      ShowNewRows();
  });
  window.installEventFilter(this);
}

void TListBatching::Refresh()
{
  if (FStore.Count() < FModel.rowCount()) {
    ShowNewRows();
    return;
  }
  FBehind = true;
  if (FNextBatch.isActive() || !ListCanBeSeen())
    return;
  const qint64 since = FLastBatch.isValid() ? FLastBatch.elapsed() : FInterval;
  if (since >= FInterval)
    ShowNewRows();
  else
    FNextBatch.start(int(FInterval - since));
}

void TListBatching::ShowNewRows()
{
  FNextBatch.stop();
  FLastBatch.start();
  FBehind = false;
  FModel.Refresh();
  const int shown = FRowsShown ? FRowsShown() : 0;
  FInterval = shown > 0 && FModel.NewRows() > 2 * shown ? kFloodBatchMs : kBatchMs;
}

bool TListBatching::ListCanBeSeen() const
{
  return FWindow.isVisible() && !FWindow.isMinimized() && FWindow.windowHandle() && FWindow.windowHandle()->isExposed()
      && !(FCover && FWatched == FWindow.windowHandle() && FCover->Covered());
}

bool TListBatching::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == &FWindow) {
    if (event->type() == QEvent::Show) {
      // The native window exists from the first show on: its exposure is
      // what tells that the list can be seen.
      if (FWindow.windowHandle() && FWindow.windowHandle() != FWatched) {
        FWatched = FWindow.windowHandle();
        FWatched->installEventFilter(this);
        FCover = new TWindowCover(*FWatched);
        connect(FCover, &TWindowCover::changed, this, [this](bool covered) {
          if (!covered && FBehind && ListCanBeSeen())
            ShowNewRows();
        });
      }
      if (FBehind)
        ShowNewRows();
    } else if (event->type() == QEvent::WindowStateChange && FBehind && ListCanBeSeen()) {
      ShowNewRows();
    }
  } else if (watched == FWatched && event->type() == QEvent::Expose && FBehind && FWatched->isExposed()) {
    // Uncovered or mapped again: catch up with the rows taken in meanwhile,
    // once the expose has been handled.
    QTimer::singleShot(0, this, [this] {
      if (FBehind && ListCanBeSeen())
        ShowNewRows();
    });
  }
  return false;
}
