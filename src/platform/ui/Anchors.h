#pragma once
// Keeps child controls at their designed distances from the edges they are
// anchored to when their parent is resized, as a designed form does.
//
// Contract: call Capture() once the children stand at their designed
// geometry inside a parent of its designed size; from then on every resize
// of the parent moves or stretches each registered child. A control anchored
// to neither left nor right keeps its left; likewise for top and bottom.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <vector>

class TAnchors : public QObject {
public:
  enum Edge { Left = 1, Top = 2, Right = 4, Bottom = 8 };

  explicit TAnchors(QWidget* parent);

  void Add(QWidget* child, int edges);
  // Records the present geometry of the parent and every child as designed.
  void Capture();
  // Takes a child's present geometry as its designed one, after a change
  // such as an auto-sized caption.
  void Recapture(QWidget* child);
  // Moves every child to fit the parent's present size.
  void Apply();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct Entry {
    QPointer<QWidget> Child;
    int Edges;
    QRect Designed;
  };
  QWidget* FParent;
  QSize FDesignedSize;
  std::vector<Entry> FEntries;
};
