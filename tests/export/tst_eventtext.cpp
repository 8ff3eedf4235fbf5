/*
 * Checks the colour that goes with an event's type text and the way its date and time are written.
 * Colours pass through EventTypeColor and ToQColor and are compared as QColor; dates pass through
 * EventDateTimeText, with a given locale or the system's.
 */
#include "export/EventText.h"
#include <QGuiApplication>
#include <QPalette>
#include <QtTest>

class TestEventText : public QObject {
  Q_OBJECT
private slots:
  void colours_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    const QColor windowText = QGuiApplication::palette().color(QPalette::WindowText);
    QTest::newRow("accessed") << "Accessed" << QColor(0, 0, 255);
    QTest::newRow("started") << "Started" << QColor(51, 204, 0);
    QTest::newRow("stopped") << "Stopped" << QColor(255, 0, 0);
    // Only the exact text has a colour of its own; another case or a trailing space falls back to
    // the palette's window text.
    QTest::newRow("lower case") << "started" << windowText;
    QTest::newRow("padded") << "Started " << windowText;
    QTest::newRow("empty") << "" << windowText;
  }
  void colours()
  {
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QCOMPARE(ToQColor(EventTypeColor(text)), colour);
  }

  // Red is in the lowest byte and blue in the third. So 16711680 is 0xFF0000, pure blue, and 52275
  // is 0xCC33: red 0x33 = 51, green 0xCC = 204.
  void colourLayout()
  {
    QCOMPARE(kAccessedColor, 16711680u);
    QCOMPARE(kStartedColor, 52275u);
    QCOMPARE(ColorFromQColor(QColor(1, 2, 3)), 0x030201u);
  }

  // The fallback colour must be read from the palette at each call; a value kept from earlier
  // would miss the change.
  void windowTextFollowsPalette()
  {
    const QPalette saved = QGuiApplication::palette();
    QPalette p = saved;
    p.setColor(QPalette::WindowText, QColor(10, 20, 30));
    QGuiApplication::setPalette(p);
    QCOMPARE(ToQColor(EventTypeColor(QStringLiteral("other"))), QColor(10, 20, 30));
    QGuiApplication::setPalette(saved);
  }

  void dateTimeTexts_data()
  {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("text");
    const QDate d(2011, 3, 14);
    // The 999 ms are cut off, not rounded up to 31 seconds.
    QTest::newRow("us morning") << "en_US" << QDateTime(d, QTime(10, 15, 30, 999)) << "3/14/2011 10:15:30 AM";
    QTest::newRow("us afternoon") << "en_US" << QDateTime(d, QTime(13, 5, 7)) << "3/14/2011 1:05:07 PM";
    // At midnight the time is left out. The test for it goes by whole seconds: 500 ms past still
    // counts, one second past does not.
    QTest::newRow("us midnight") << "en_US" << QDateTime(d, QTime(0, 0, 0, 500)) << "3/14/2011";
    QTest::newRow("us one second past") << "en_US" << QDateTime(d, QTime(0, 0, 1)) << "3/14/2011 12:00:01 AM";
    QTest::newRow("de leading zeros") << "de_DE" << QDateTime(d, QTime(9, 5, 7)) << "14.03.2011 09:05:07";
    QTest::newRow("de midnight") << "de_DE" << QDateTime(d, QTime(0, 0)) << "14.03.2011";
    QTest::newRow("gb") << "en_GB" << QDateTime(d, QTime(9, 5, 7)) << "14/03/2011 09:05:07";
    QTest::newRow("us, the year 2026") << "en_US" << QDateTime(QDate(2026, 12, 14), QTime(12, 7, 53))
                                       << "12/14/2026 12:07:53 PM";
    // In this row and the next two the locale's long time format includes the time zone, at a
    // different place in each; the expected text has none.
    QTest::newRow("zone first") << "zh_CN" << QDateTime(d, QTime(9, 5, 7)) << "2011/3/14 09:05:07";
    // The expected text is built by QLocale from a pattern without a zone, so the locale supplies
    // its own digits.
    QTest::newRow("zone in parentheses")
        << "fa_IR" << QDateTime(d, QTime(9, 5, 7))
        << QLocale(QStringLiteral("fa_IR")).toString(QDateTime(d, QTime(9, 5, 7)), QStringLiteral("yyyy/M/d H:mm:ss"));
    QTest::newRow("zone after comma") << "sq_AL" << QDateTime(d, QTime(9, 5, 7))
                                      << QLocale(QStringLiteral("sq_AL"))
                                             .toString(QDateTime(d, QTime(9, 5, 7)),
                                                       QStringLiteral("d.M.yyyy h:mm:ss AP"));
  }
  void dateTimeTexts()
  {
    QFETCH(QString, locale);
    QFETCH(QDateTime, when);
    QFETCH(QString, text);
    QCOMPARE(EventDateTimeText(when, QLocale(locale)), text);
  }

  // Run once per regional setting by the suite's registration: the default
  // argument follows the locale of the environment.
  void followsSystemLocale()
  {
    // The hour 9 tells the two named locales apart: "09" in German, "9" with AM in American
    // English. Elsewhere the default is only compared with the same locale passed explicitly.
    const QDateTime when(QDate(2011, 3, 14), QTime(9, 5, 7));
    const QString name = QLocale::system().name();
    if (name == u"de_DE")
      QCOMPARE(EventDateTimeText(when), QStringLiteral("14.03.2011 09:05:07"));
    else if (name == u"en_US")
      QCOMPARE(EventDateTimeText(when), QStringLiteral("3/14/2011 9:05:07 AM"));
    else
      QCOMPARE(EventDateTimeText(when), EventDateTimeText(when, QLocale(name)));
  }
};

// The palette calls need a GUI application object, so the guiless main would not do.
QTEST_MAIN(TestEventText)
#include "tst_eventtext.moc"
