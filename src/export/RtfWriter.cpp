/*
 * Turns report lines into one RTF document held in a byte array. A first pass over the runs
 * gathers the distinct colours in order of first use. After the header and colour table, a second
 * pass writes the text, each coloured run in a group that picks its colour by place in that table.
 */
#include "RtfWriter.h"
#include <algorithm>

namespace {

void AppendEscaped(QByteArray& out, const QString& text)
{
  for (const QChar ch : text) {
    const char16_t c = ch.unicode();
    if (c == u'\\' || c == u'{' || c == u'}') {
      out += '\\';
      out += char(c);
    } else if (c == u'\t') {
      out += "\\tab ";
    } else if (c == u'\n') {
      out += "\\line ";
    } else if (c < 0x20 || c == 0x7F) {
      static const char hex[] = "0123456789abcdef";
      out += "\\'";
      // Codes here are below 0x80, so two hex digits suffice: 0x1F becomes \'1f.
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else if (c < 0x80) {
      out += char(c);
    } else {
      // A signed 16-bit value, then the fallback for readers without
      // Unicode, written as a hex escape: some readers mis-skip a bare "?".
      out += "\\u";
      out += QByteArray::number(int(std::int16_t(c)));
      out += "\\'3f";
    }
  }
}

}  // namespace

QByteArray WriteRtf(const std::vector<TReportLine>& lines)
{
  std::vector<TColor> palette;
  for (const TReportLine& line : lines)
    for (const TReportRun& run : line)
      if (run.Color && std::find(palette.begin(), palette.end(), *run.Color) == palette.end())
        palette.push_back(*run.Color);

  QByteArray out;
  out.reserve(qsizetype(lines.size()) * 120 + 256);
  out += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1"
         "{\\fonttbl{\\f0\\fswiss\\fcharset0 MS Sans Serif;}}";
  out += "{\\colortbl ;";  // index 0: automatic
  for (const TColor c : palette) {
    // The low byte is red: 0x0080FF gives red 255, green 128, blue 0.
    out += "\\red" + QByteArray::number(c & 0xFF) + "\\green" + QByteArray::number((c >> 8) & 0xFF) + "\\blue"
        + QByteArray::number((c >> 16) & 0xFF) + ';';
  }
  out += "}\n\\viewkind4\\pard\\f0\\fs16 ";
  for (const TReportLine& line : lines) {
    for (const TReportRun& run : line) {
      if (run.Color) {
        // The first palette colour is \cf1, as entry 0 is the automatic one.
        const auto index = std::find(palette.begin(), palette.end(), *run.Color) - palette.begin() + 1;
        out += "{\\cf" + QByteArray::number(qsizetype(index)) + ' ';
        AppendEscaped(out, run.Text);
        out += '}';
      } else {
        AppendEscaped(out, run.Text);
      }
    }
    out += "\\par\n";
  }
  out += "}\n";
  return out;
}
