#pragma once
// Reads Rich Text with a reader that is not ours: unrtf turns it into HTML,
// whose text and colours a QTextDocument then reports. Coloured runs are
// written "<A|...>", "<S|...>", "<T|...>" (Accessed, Started, Stopped).
#include "export/EventText.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

struct TDecoded {
  QStringList Lines;
  QStringList Marked;  // the lines with their colours, as Marked() writes them
};

// Reads Rich Text with a reader that is not ours: unrtf turns it into HTML,
// whose text and colours a QTextDocument then reports.
inline TDecoded DecodeWithUnrtf(const QByteArray& rtf)
{
  TDecoded result;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("r.rtf"));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(rtf) != rtf.size())
    return result;
  f.close();
  QProcess unrtf;
  unrtf.start(QStringLiteral("unrtf"), {QStringLiteral("--html"), path});
  if (!unrtf.waitForFinished(60000) || unrtf.exitCode() != 0)
    return result;
  // HTML collapses runs of spaces: keep every space of the text as a
  // no-break space through the parse and turn it back afterwards.
  QString html = QString::fromUtf8(unrtf.readAllStandardOutput());
  bool inTag = false;
  for (QChar& c : html) {
    if (c == u'<')
      inTag = true;
    else if (c == u'>')
      inTag = false;
    else if (c == u' ' && !inTag)
      c = QChar(0xA0);
  }
  QTextDocument doc;
  doc.setHtml(html);
  // unrtf writes each paragraph end as <br>: a line separator in one block.
  QString line, marked;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      const QColor c = frag.charFormat().foreground().color();
      const bool coloured = frag.charFormat().hasProperty(QTextFormat::ForegroundBrush) && c != Qt::black;
      const QStringList parts = QString(frag.text()).replace(QChar(0xA0), u' ').split(QChar(0x2028));
      for (int i = 0; i < parts.size(); ++i) {
        if (i > 0) {
          result.Lines << line;
          result.Marked << marked;
          line.clear();
          marked.clear();
        }
        line += parts[i];
        if (parts[i].isEmpty())
          continue;
        if (coloured) {
          const TColor t = ColorFromQColor(c);
          marked += u'<'
              + QString(t == kAccessedColor      ? u'A'
                            : t == kStartedColor ? u'S'
                            : t == kStoppedColor ? u'T'
                                                 : u'?')
              + u'|' + parts[i] + u'>';
        } else {
          marked += parts[i];
        }
      }
    }
  }
  if (!line.isEmpty())
    result.Lines << line;
  return result;
}
