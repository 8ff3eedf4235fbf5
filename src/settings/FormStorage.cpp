/*
 * Saves a window's placement, control properties and named texts through the registry storage, and
 * puts them back at the next start. SaveSettings and RestoreSettings are the two passes, each
 * handing the work to its own placement and property helpers. They meet in FRestored: until a
 * restore has run, a save writes little more than the version, so start-up defaults cannot replace
 * what is stored. Positions travel as comma-separated text, kept once per screen resolution and
 * once plain as the fallback. The window is reached only through the placement host, and controls
 * only through the Get and Set functions of their properties.
 */
#include "FormStorage.h"
#include "Scramble.h"
#include <QRegularExpression>

namespace {

// The stored alignment names, by their ordinal.
const char* const kAlignments[] = {"taLeftJustify", "taRightJustify", "taCenter"};

QString PositionText(qint32 a, qint32 b, qint32 c, qint32 d)
{
  return QStringLiteral("%1,%2,%3,%4").arg(a).arg(b).arg(c).arg(d);
}

// Numbers separated by commas or spaces; an unreadable one has no value.
std::vector<std::optional<qint32>> PositionNumbers(const QString& text)
{
  // An unreadable part keeps its slot, so later numbers stay at their index: "10,x,30" gives 10,
  // nothing, 30. Empty parts are dropped instead, so "10, 20" gives two numbers, not three.
  std::vector<std::optional<qint32>> numbers;
  for (const QString& part : text.split(QRegularExpression(QStringLiteral("[, ]")), Qt::SkipEmptyParts)) {
    bool ok = false;
    const qint32 v = part.toInt(&ok);
    numbers.push_back(ok ? std::optional<qint32>(v) : std::nullopt);
  }
  return numbers;
}

// An index past the end reads like an unreadable number, so callers need no length check for short
// texts.
std::optional<qint32> Number(const std::vector<std::optional<qint32>>& n, size_t i)
{
  return i < n.size() ? n[i] : std::nullopt;
}

}  // namespace

QString AlignmentName(Qt::Alignment alignment)
{
  // Right is tested before centre, and whatever has neither flag, such as justified or purely
  // vertical alignment, counts as left.
  return QLatin1String(alignment & Qt::AlignRight         ? kAlignments[1]
                           : alignment & Qt::AlignHCenter ? kAlignments[2]
                                                          : kAlignments[0]);
}

Qt::Alignment AlignmentFromName(const QString& name)
{
  // The comparison is exact, case included; RestoreProperty therefore puts names into the spelling
  // of kAlignments before handing them on.
  if (name == QLatin1String(kAlignments[1]))
    return Qt::AlignRight;
  if (name == QLatin1String(kAlignments[2]))
    return Qt::AlignHCenter;
  return Qt::AlignLeft;
}

QString StoredPropertyValueName(const QString& name)
{
  // replace() edits in place, hence the copy. A dot becomes an underscore, so "List.Columns" is
  // stored as "List_Columns".
  return QString(name).replace(u'.', u'_');
}

TJvFormStorage::TJvFormStorage(TJvAppRegistryStorage& storage, IPlacementHost& host) : FStorage(storage), FHost(host)
{}

QString TJvFormStorage::StoredValue(const QString& name) const
{
  const auto it = FStoredValues.find(name);
  return it == FStoredValues.end() ? QString() : it->second;
}

// A name not yet held is added, and from then on takes part in both passes.
void TJvFormStorage::SetStoredValue(const QString& name, const QString& text)
{
  FStoredValues[name] = text;
}

// Does not wait for a restore as SaveSettings does. A name that is not held is written as the
// scrambled form of an empty text.
void TJvFormStorage::WriteStoredValue(const QString& name)
{
  // Into the storage at once; the pass's one flush puts it on disk with the
  // rest, so that a close reads and replaces the file only once.
  FStorage.WriteString(Path(name), ScrambleToHex(ScrambleKey, StoredValue(name).toUtf8()));
}

void TJvFormStorage::WriteStoredValues()
{
  for (const auto& [name, text] : FStoredValues)
    FStorage.WriteString(Path(name), ScrambleToHex(ScrambleKey, text.toUtf8()));
}

QString TJvFormStorage::ResolutionSuffix() const
{
  // On a 1920 by 1080 screen "NormPos" becomes "NormPos(1920x1080)".
  const QSize s = FHost.ScreenSize();
  return QStringLiteral("(%1x%2)").arg(s.width()).arg(s.height());
}

// --- save --------------------------------------------------------------------

void TJvFormStorage::SaveSettings()
{
  // Written even before a restore. The callback below runs ahead of WriteStoredValues, so texts it
  // sets are saved in the same pass.
  FStorage.WriteInteger(Path(QStringLiteral("FormVersion")), Version);
  if (OnSavePlacement)
    OnSavePlacement();
  if (FRestored) {
    SavePlacement();
    for (const TStoredProperty& p : StoredProps)
      SaveProperty(p);
    WriteStoredValues();
  }
  FStorage.Flush();
}

QString TJvFormStorage::StoredPosition(const QString& name)
{
  const QString suffixed = Path(name + ResolutionSuffix());
  return FStorage.ReadString(FStorage.ValueStored(suffixed) ? suffixed : Path(name)).value_or(QString());
}

void TJvFormStorage::SavePlacement()
{
  TWindowPlacement p = FHost.GetPlacement();
  // The host's placement may still carry the window's own state, so a minimised application
  // overrides it.
  if (FHost.IsApplicationMinimized())
    p.ShowCmd = 2;
  if (!FHost.KnowsPosition()) {
    // The window's position is not known: the stored one stays, with the
    // window's size, so that the next start where positions are known
    // opens where the window last stood there.
    const auto n = PositionNumbers(StoredPosition(QStringLiteral("NormPos")));
    // Both coordinates must be readable, or the rectangle stays as the host gave it. Right and
    // bottom move first because they need the old left and top: a window at 0,0,800,600 with a
    // stored corner of 100,50 becomes 100,50,900,650.
    if (const auto left = Number(n, 0), top = Number(n, 1); left && top) {
      p.Right += *left - p.Left;
      p.Bottom += *top - p.Top;
      p.Left = *left;
      p.Top = *top;
    }
  }
  FStorage.WriteInteger(Path(QStringLiteral("ShowCmd")), p.ShowCmd);
  // The cast keeps the bits, and RestorePlacement casts them back to unsigned.
  FStorage.WriteInteger(Path(QStringLiteral("Flags")), qint32(p.Flags));
  FStorage.WriteInteger(Path(QStringLiteral("PixelsPerInch")), FHost.PixelsPerInch());
  const QString suffix = ResolutionSuffix();
  const QString minMax = PositionText(p.MinPosition.x(), p.MinPosition.y(), p.MaxPosition.x(), p.MaxPosition.y());
  // The suffixed value serves this resolution; the plain one holds the latest position for
  // resolutions that have none yet.
  FStorage.WriteString(Path(QStringLiteral("MinMaxPos") + suffix), minMax);
  FStorage.WriteString(Path(QStringLiteral("MinMaxPos")), minMax);
  const QString norm = PositionText(p.Left, p.Top, p.Right, p.Bottom);
  FStorage.WriteString(Path(QStringLiteral("NormPos") + suffix), norm);
  FStorage.WriteString(Path(QStringLiteral("NormPos")), norm);
}

void TJvFormStorage::SaveProperty(const TStoredProperty& property)
{
  if (const auto* b = std::get_if<TStoredBoolean>(&property)) {
    FStorage.WriteBoolean(Path(StoredPropertyValueName(b->Name)), b->Get());
  } else if (const auto* i = std::get_if<TStoredInteger>(&property)) {
    FStorage.WriteInteger(Path(StoredPropertyValueName(i->Name)), i->Get());
  } else if (const auto* c = std::get_if<TStoredColumns>(&property)) {
    const QString key = Path(StoredPropertyValueName(c->Name)) + u'\\';
    // The old count is read, as before; surplus items stay, "Count" tells.
    (void)FStorage.ReadInteger(key + QStringLiteral("Count"));
    const std::vector<TColumnSettings> columns = c->Get();
    for (size_t n = 0; n < columns.size(); ++n) {
      const TColumnSettings& col = columns[n];
      const QString item = key + QStringLiteral("Item%1\\").arg(n);
      FStorage.WriteString(item + QStringLiteral("Alignment"), col.Alignment);
      FStorage.WriteBoolean(item + QStringLiteral("AutoSize"), col.AutoSize);
      FStorage.WriteString(item + QStringLiteral("Caption"), col.Caption);
      FStorage.WriteInteger(item + QStringLiteral("ImageIndex"), col.ImageIndex);
      FStorage.WriteInteger(item + QStringLiteral("MaxWidth"), col.MaxWidth);
      FStorage.WriteInteger(item + QStringLiteral("MinWidth"), col.MinWidth);
      FStorage.WriteInteger(item + QStringLiteral("Tag"), col.Tag);
      FStorage.WriteInteger(item + QStringLiteral("Width"), col.Width);
    }
    FStorage.WriteInteger(key + QStringLiteral("Count"), qint32(columns.size()));
  }
}

// --- restore -----------------------------------------------------------------

void TJvFormStorage::RestoreSettings()
{
  FStorage.Registry().Reload();
  // A missing version counts as 0. When the stored version is below Version, nothing is applied
  // and the restore callback is not called.
  const qint32 version = FStorage.ReadInteger(Path(QStringLiteral("FormVersion"))).value_or(0);
  if (version >= Version) {
    RestorePlacement();
    for (const TStoredProperty& p : StoredProps) {
      // One property that cannot be applied does not stop the others.
      try {
        RestoreProperty(p);
      } catch (...) {
      }
    }
    // Only names already held are read, so they must be added before the restore. A missing value
    // replaces the held text with an empty one. The callback comes afterwards and can read the
    // results.
    for (auto& [name, text] : FStoredValues)
      text = QString::fromUtf8(UnscrambleFromHex(ScrambleKey, FStorage.ReadString(Path(name)).value_or(QString())));
    if (OnRestorePlacement)
      OnRestorePlacement();
  }
  // Set even when the stored version was too old, so that the next save writes everything in the
  // current form.
  FRestored = true;
  // The maximised position hides the sizing frame beyond the screen's edge.
  TWindowPlacement p = FHost.GetPlacement();
  // Replaces any maximised position just restored: a frame of 8 by 8 gives -8,-8.
  const QSize frame = FHost.SizingFrame();
  p.MaxPosition = QPoint(-frame.width(), -frame.height());
  FHost.SetPlacement(p);
}

void TJvFormStorage::RestorePlacement()
{
  // Starting from the current placement lets fields with no stored value keep what the window has.
  TWindowPlacement p = FHost.GetPlacement();
  if (const auto flags = FStorage.ReadInteger(Path(QStringLiteral("Flags"))))
    p.Flags = quint32(*flags);

  bool found = false;
  const QString minMax = StoredPosition(QStringLiteral("MinMaxPos"));
  if (!minMax.isEmpty()) {
    found = true;
    const auto n = PositionNumbers(minMax);
    p.MinPosition = QPoint(Number(n, 0).value_or(0), Number(n, 1).value_or(0));
    p.MaxPosition = QPoint(Number(n, 2).value_or(0), Number(n, 3).value_or(0));
  }
  const QString norm = StoredPosition(QStringLiteral("NormPos"));
  if (!norm.isEmpty()) {
    found = true;
    const auto n = PositionNumbers(norm);
    const TWindowPlacement now = p;
    p.Left = Number(n, 0).value_or(now.Left);
    p.Top = Number(n, 1).value_or(now.Top);
    p.Right = Number(n, 2).value_or(now.Right - now.Left);
    p.Bottom = Number(n, 3).value_or(now.Bottom - now.Top);
  }
  if (found) {
    // Pixel coordinates are only reused at the density they were saved at: 96 stored against 144
    // now leaves the window where it is. A missing density counts as a match.
    const qint32 ppi = FStorage.ReadInteger(Path(QStringLiteral("PixelsPerInch"))).value_or(FHost.PixelsPerInch());
    found = ppi == FHost.PixelsPerInch();
  }
  if (found && p.Right > p.Left)
    FHost.SetPlacement(p);

  // Applied separately because SetPlacement ignores the show state, and applied even when the
  // position was rejected. A missing value gives the normal state.
  const qint32 showCmd = FStorage.ReadInteger(Path(QStringLiteral("ShowCmd"))).value_or(0);
  switch (showCmd) {
  case 2:
  case 6:
  case 7:
    FHost.SetWindowState(2);
    break;
  case 3:
    FHost.SetWindowState(3);
    break;
  default:
    FHost.SetWindowState(1);
    break;
  }
}

void TJvFormStorage::RestoreProperty(const TStoredProperty& property)
{
  if (const auto* b = std::get_if<TStoredBoolean>(&property)) {
    if (const auto v = FStorage.ReadBoolean(Path(StoredPropertyValueName(b->Name))))
      b->Set(*v);
  } else if (const auto* i = std::get_if<TStoredInteger>(&property)) {
    const QString path = Path(StoredPropertyValueName(i->Name));
    // An integer kept as text is accepted too: " 42 " gives 42. If neither form can be read, the
    // setter is not called and the control keeps its value.
    if (const auto v = FStorage.ReadInteger(path)) {
      i->Set(*v);
    } else if (const auto text = FStorage.ReadString(path)) {
      bool ok = false;
      const qint32 n = text->trimmed().toInt(&ok, 10);
      if (ok)
        i->Set(n);
    }
  } else if (const auto* c = std::get_if<TStoredColumns>(&property)) {
    const QString name = StoredPropertyValueName(c->Name);
    if (!FStorage.PathExists(AppStoragePath + name))
      return;
    const QString key = Path(name) + u'\\';
    const auto count = FStorage.ReadInteger(key + QStringLiteral("Count"));
    // Without a usable count the control keeps its columns, whereas a count of 0 passes on an
    // empty list.
    if (!count || *count < 0)
      return;
    // The cap bounds the allocation when the stored count is damaged: 5000 reads as 1000 items.
    std::vector<TColumnSettings> columns(size_t(qMin(*count, 1000)));
    for (size_t n = 0; n < columns.size(); ++n) {
      TColumnSettings& col = columns[n];
      const QString item = key + QStringLiteral("Item%1\\").arg(n);
      // Either an ordinal or a name in any case is accepted: "2" and "TACENTER" both become
      // "taCenter". Anything else leaves the default, left.
      if (const auto a = FStorage.ReadString(item + QStringLiteral("Alignment"))) {
        bool ok = false;
        const int ordinal = a->toInt(&ok);
        if (ok && ordinal >= 0 && ordinal <= 2)
          col.Alignment = QLatin1String(kAlignments[ordinal]);
        for (const char* known : kAlignments)
          if (a->compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            col.Alignment = QLatin1String(known);
      }
      if (const auto v = FStorage.ReadBoolean(item + QStringLiteral("AutoSize")))
        col.AutoSize = *v;
      if (const auto v = FStorage.ReadString(item + QStringLiteral("Caption")))
        col.Caption = *v;
      // Each missing number keeps the default from TColumnSettings, so an item absent altogether
      // still yields a column of width 50.
      col.ImageIndex = FStorage.ReadInteger(item + QStringLiteral("ImageIndex")).value_or(col.ImageIndex);
      col.MaxWidth = FStorage.ReadInteger(item + QStringLiteral("MaxWidth")).value_or(col.MaxWidth);
      col.MinWidth = FStorage.ReadInteger(item + QStringLiteral("MinWidth")).value_or(col.MinWidth);
      col.Tag = FStorage.ReadInteger(item + QStringLiteral("Tag")).value_or(col.Tag);
      col.Width = FStorage.ReadInteger(item + QStringLiteral("Width")).value_or(col.Width);
    }
    c->Set(columns);
  }
}
