#include "BoundedText.h"

QString BoundedText(const QString& text, qsizetype maxBytes)
{
  // Each UTF-16 unit is at most 3 bytes of UTF-8 (a surrogate pair, 4 bytes
  // for two units): a short text needs no count.
  if (text.size() * 3 <= maxBytes)
    return text;
  qsizetype bytes = 0;
  qsizetype i = 0;
  while (i < text.size()) {
    const char16_t c = text[i].unicode();
    const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode());
    const qsizetype units = pair ? 2 : 1;
    const qsizetype size = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    if (bytes + size > maxBytes)
      break;
    bytes += size;
    i += units;
  }
  return text.left(i);
}
