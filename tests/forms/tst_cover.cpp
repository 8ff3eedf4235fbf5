// The list on a real X server without a compositor: a window wholly covered
// by another paints nothing and takes in no rows, and catches up once any
// of it can be seen again. Run through tests/desktop/on_xvfb.sh.
#include "common/QuietForm.h"
#include "platform/ui/WindowCover.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace {
class TPaintCounter : public QObject {
public:
  explicit TPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int Count = 0;

protected:
  bool eventFilter(QObject*, QEvent* event) override
  {
    Count += event->type() == QEvent::Paint;
    return false;
  }
};
}  // namespace

class TestCover : public QObject {
  Q_OBJECT
private slots:
  void coveredListWaitsUntilUncovered()
  {
    if (QGuiApplication::platformName() != u"xcb")
      QSKIP("needs an X server: run through tests/desktop/on_xvfb.sh");
    TQuietForm quiet;
    QVERIFY(quiet.Show());
    QTableView* lv = quiet.ui().lvProcesses;
    quiet.Send(QStringLiteral("Started"), QStringLiteral("before"), 10);
    QTRY_COMPARE(lv->model()->rowCount(), 1);
    auto* cover = quiet.Form->windowHandle()->findChild<TWindowCover*>();
    QVERIFY(cover);
    QVERIFY(!cover->Covered());

    QWidget over(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
    over.setGeometry(quiet.Form->screen()->geometry());
    over.show();
    QTRY_VERIFY(cover->Covered());
    QTest::qWait(200);  // what the new window above changed (focus, activation) is painted first
    TPaintCounter paints(lv->viewport());
    for (int i = 1; i <= 5; ++i)
      quiet.Send(QStringLiteral("Started"), QStringLiteral("hidden%1").arg(i), 10 + i);
    QTest::qWait(3 * TMainForm::kListBatchMs);
    QCOMPARE(lv->model()->rowCount(), 1);
    QCOMPARE(paints.Count, 0);
    QCOMPARE(quiet.Store().Count(), 6);  // nothing is lost meanwhile

    // A sliver of the window seen again is enough.
    over.setGeometry(over.geometry().adjusted(0, 0, -over.width() / 2, 0));
    QTRY_VERIFY(!cover->Covered());
    QTRY_COMPARE(lv->model()->rowCount(), 6);
    QCOMPARE(lv->model()->index(0, 1).data().toString(), QStringLiteral("HIDDEN5"));
    QTRY_VERIFY(paints.Count > 0);
  }
};

QTEST_MAIN(TestCover)
#include "tst_cover.moc"
