// The RTF writer: any runs in, a document out that an RTF tokenizer reads
// back to the same text, with the structure intact.
#include "FuzzCommon.h"
#include "export/RtfWriter.h"

namespace {
// Reads the text of the document's body: control words, groups, escapes.
QString ReadBack(const QByteArray& rtf, int& maxDepth)
{
  QString text;
  int depth = 0;
  maxDepth = 0;
  qsizetype i = 0;
  const qsizetype bodyStart = rtf.indexOf("\\fs16 ");
  FUZZ_CHECK(bodyStart > 0);
  // The header's groups (font and colour tables) close before the body.
  for (; i < bodyStart; ++i)
    depth += rtf[i] == '{' ? 1 : rtf[i] == '}' ? -1 : 0;
  FUZZ_CHECK(depth == 1);
  i = bodyStart + 6;
  int skip = 0;
  while (i < rtf.size()) {
    const char c = rtf[i];
    if (c == '{') {
      ++depth;
      maxDepth = qMax(maxDepth, depth);
      ++i;
    } else if (c == '}') {
      --depth;
      ++i;
    } else if (c == '\n') {
      ++i;
    } else if (c == '\\') {
      const char n = i + 1 < rtf.size() ? rtf[i + 1] : '\0';
      if (n == '\\' || n == '{' || n == '}') {
        text += QLatin1Char(n);
        i += 2;
      } else if (n == '\'') {
        const int v = rtf.mid(i + 2, 2).toInt(nullptr, 16);
        if (skip > 0)
          --skip;
        else
          text += QChar(char16_t(v));
        i += 4;
      } else {
        qsizetype j = i + 1;
        while (j < rtf.size() && std::isalpha(uchar(rtf[j])))
          ++j;
        const QByteArray word = rtf.mid(i + 1, j - i - 1);
        qsizetype k = j;
        if (k < rtf.size() && (rtf[k] == '-' || std::isdigit(uchar(rtf[k])))) {
          ++k;
          while (k < rtf.size() && std::isdigit(uchar(rtf[k])))
            ++k;
        }
        const int param = rtf.mid(j, k - j).toInt();
        if (k < rtf.size() && rtf[k] == ' ')
          ++k;
        if (word == "par")
          text += u'\n';
        else if (word == "line")
          text += u'\n';
        else if (word == "tab")
          text += u'\t';
        else if (word == "u") {
          text += QChar(char16_t(std::int16_t(param)));
          skip = 1;
        }
        i = k;
      }
    } else {
      text += QLatin1Char(c);
      ++i;
    }
  }
  FUZZ_CHECK(depth == 0);
  return text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
  // Runs from the input: each line of the UTF-16 text, with a colour for
  // every run that starts with '#'.
  const QString input = QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2));
  std::vector<TReportLine> lines;
  QString expected;
  for (const QString& line : input.split(QChar(0x2028))) {
    TReportLine runs;
    for (const QString& part : line.split(u'#')) {
      if (part.isEmpty())
        continue;
      runs.push_back({part, part.size() % 2 ? std::optional<TColor>(kStartedColor) : std::nullopt});
    }
    QString plain;
    for (const TReportRun& r : runs)
      plain += r.Text;
    expected += plain + u'\n';
    lines.push_back(std::move(runs));
  }
  const QByteArray rtf = WriteRtf(lines);
  for (const char c : rtf)
    FUZZ_CHECK(uchar(c) < 0x80);
  int maxDepth = 0;
  const QString back = ReadBack(rtf, maxDepth);
  FUZZ_CHECK(maxDepth <= 2);  // a run's group is the deepest thing in the body
  // A line end inside a run reads back as a line break, like the end of a line.
  FUZZ_CHECK(back == expected);
  return 0;
}
