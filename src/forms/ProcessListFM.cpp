/*
 * Edits the normal-process names in a modal dialog that works on its own copy. EditProcessList
 * fills the list box from the list's text and writes it back only on OK, so Cancel discards
 * additions, deletions and restored defaults alike. Items from every source pass through AddItem,
 * which keeps the box sorted by FOrder. New names come from InputProcessName, a small box built in
 * code and laid out from the font's measurements.
 */
#include "ProcessListFM.h"
#include "platform/ui/FormScale.h"
#include "ui_ProcessListFM.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

namespace {

// Turns every letter entered into upper case, as an upper-case edit does;
// one character stays one character, so the caret does not move.
class TUpperCaseValidator : public QValidator {
public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override
  {
    // Converts character by character: upper-casing the whole string could lengthen it, as "ß"
    // becomes "SS".
    for (QChar& c : input)
      c = c.toUpper();
    return Acceptable;
  }
};

}  // namespace

// --- TFormProcessList ------------------------------------------------------

TFormProcessList::TFormProcessList(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::FormProcessList>())
{
  ui->setupUi(this);
  ScaleForm(this, FormScaleFor(font()));
  FitCaption(ui->Label1);
  // Freezes the size the dialog has now, so it has to follow the scaling.
  setFixedSize(size());
  connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui->btnAdd, &QPushButton::clicked, this, &TFormProcessList::btnAddClick);
  connect(ui->btnDelete, &QPushButton::clicked, this, &TFormProcessList::btnDeleteClick);
  connect(ui->btnRestore, &QPushButton::clicked, this, &TFormProcessList::btnRestoreClick);
  ui->lbProcessList->installEventFilter(this);
  ui->lbProcessList->setAccessibleName(tr("Normal processes"));
  ui->lbProcessList->setFocus();
}

TFormProcessList::~TFormProcessList() = default;

// Binary search for the first item that sorts after the name, which needs the box to be sorted
// already. Equal names are not refused but go behind their equals: adding C to A, C, C moves low
// from 0 to 2 to 3 and inserts at row 3.
void TFormProcessList::AddItem(const QString& name)
{
  QListWidget* lb = ui->lbProcessList;
  int low = 0;
  int high = lb->count();
  while (low < high) {
    const int mid = (low + high) / 2;
    if (FOrder.Compare(lb->item(mid)->text(), name) <= 0)
      low = mid + 1;
    else
      high = mid;
  }
  lb->insertItem(low, name);
}

// Ends every name with CR LF, the last one included; an empty box gives an empty text.
QString TFormProcessList::ItemsText() const
{
  QString text;
  for (int i = 0; i < ui->lbProcessList->count(); ++i) {
    text += ui->lbProcessList->item(i)->text();
    text += QLatin1String("\r\n");
  }
  return text;
}

void TFormProcessList::SetItemsText(const QString& text)
{
  ui->lbProcessList->clear();
  for (const QString& line : SplitTextLines(text))
    AddItem(line);
}

void TFormProcessList::btnAddClick()
{
  QString value;
  if (!InputProcessName(tr("Add Process"), tr("&Enter Process Name:"), value,
                        parentWidget() ? parentWidget() : this))
    return;
  value = TrimControls(value);
  // A name that FOrder holds equal to one in the box is dropped without a message. AddItem does
  // not check this itself.
  for (int i = 0; i < ui->lbProcessList->count(); ++i)
    if (FOrder.Compare(ui->lbProcessList->item(i)->text(), value) == 0)
      return;
  AddItem(value);
}

void TFormProcessList::btnDeleteClick()
{
  DeleteSelectedItems(ui->lbProcessList);
}

void TFormProcessList::btnRestoreClick()
{
  ui->lbProcessList->clear();
  for (const QString& name : DefaultProcessNames())
    AddItem(name);
}

bool TFormProcessList::eventFilter(QObject* watched, QEvent* event)
{
  // Insert and Delete work as the Add and Delete buttons while the list box has the focus. The key
  // is not used up here: it still goes on to the base class.
  if (watched == ui->lbProcessList && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Insert)
      btnAddClick();
    else if (key == Qt::Key_Delete)
      btnDeleteClick();
  }
  return QDialog::eventFilter(watched, event);
}

// --- routines --------------------------------------------------------------

void EditProcessList(TNormalProcessList& list, QWidget* parent)
{
  TFormProcessList form(parent);
  form.SetItemsText(list.Text());
  if (form.exec() == QDialog::Accepted)
    list.SetText(form.ItemsText());
}

void DeleteSelectedItems(QListWidget* listBox)
{
  const auto mode = listBox->selectionMode();
  if (mode == QAbstractItemView::MultiSelection || mode == QAbstractItemView::ExtendedSelection) {
    // Runs from the last row up, since taking a row shifts those below it: going down, taking row
    // 1 would move row 2 into its place and skip it. takeItem hands over ownership, hence the
    // delete.
    for (int i = listBox->count() - 1; i >= 0; --i)
      if (listBox->item(i)->isSelected())
        delete listBox->takeItem(i);
  } else if (listBox->currentRow() != -1) {
    delete listBox->takeItem(listBox->currentRow());
  }
}

QPoint GetAveCharSize(const QFont& font)
{
  const QFontMetrics fm(font);
  // Averages the 52 letters, rounding down: 380 pixels give 7. The point returned carries the
  // width in x and the line height in y.
  const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {width / 52, fm.height()};
}

int MulDiv(int a, int b, int c)
{
  // Adding half the divisor rounds to nearest for non-negative values: 50 * 7 / 4 is 87.5 and
  // gives 88. The product must fit an int.
  return (a * b + c / 2) / c;
}

// Positions and widths are in quarters of the average character width and eighths of its height,
// so the box grows with the font; the gaps 5, 15 and 13 are plain pixels. With a 7 by 16
// character, a label 16 high and a field 24 high, the client width is 315, the field starts at y =
// 16 + 16 + 5 = 37, the buttons at 37 + 24 + 15 = 76, and the client height is 76 + 28 + 13 = 117.
TInputBoxLayout InputBoxLayout(QPoint ave, QSize labelSize, int fieldHeight)
{
  const int x = ave.x();
  const int y = ave.y();
  TInputBoxLayout l{};
  l.ClientWidth = MulDiv(180, x, 4);
  l.LabelMaxWidth = MulDiv(164, x, 4);
  l.LabelPos = {MulDiv(8, x, 4), MulDiv(8, y, 8)};
  l.Field = QRect(l.LabelPos.x(), l.LabelPos.y() + labelSize.height() + 5, MulDiv(164, x, 4), fieldHeight);
  const int buttonTop = l.Field.y() + fieldHeight + 15;
  const int buttonWidth = MulDiv(50, x, 4);
  const int buttonHeight = MulDiv(14, y, 8);
  l.OkButton = QRect(MulDiv(38, x, 4), buttonTop, buttonWidth, buttonHeight);
  l.CancelButton = QRect(MulDiv(92, x, 4), buttonTop, buttonWidth, buttonHeight);
  l.ClientHeight = l.CancelButton.y() + buttonHeight + 13;
  return l;
}

bool InputProcessName(const QString& caption, const QString& prompt, QString& value, QWidget* parent)
{
  QDialog form(parent);
  form.setWindowTitle(caption);
  const QPoint ave = GetAveCharSize(form.font());

  auto* label = new QLabel(prompt, &form);
  label->setWordWrap(true);
  // Must equal LabelMaxWidth in InputBoxLayout; it is worked out here because the layout needs the
  // finished label size first.
  const int maxWidth = MulDiv(164, ave.x(), 4);
  const QFontMetrics fm(label->font());
  const int textWidth = fm.horizontalAdvance(QString(prompt).remove(u'&'));
  // A prompt that fits on one line stays on it (a wrapping label may break
  // a line that measures just its own width).
  label->setWordWrap(textWidth > maxWidth);
  // heightForWidth counts the wrapped lines, so word wrap has to be settled before this.
  const QSize labelSize =
      textWidth <= maxWidth ? QSize(textWidth, fm.height()) : QSize(maxWidth, label->heightForWidth(maxWidth));

  auto* field = new QLineEdit(&form);
  field->setMaxLength(255);
  field->setValidator(new TUpperCaseValidator(field));
  field->setText(value);
  field->selectAll();

  const TInputBoxLayout l = InputBoxLayout(ave, labelSize, field->sizeHint().height());
  label->setGeometry(QRect(l.LabelPos, labelSize));
  field->setGeometry(l.Field);

  label->setBuddy(field);
  auto* ok = new QPushButton(QCoreApplication::translate("FormProcessList", "&OK"), &form);
  ok->setDefault(true);
  ok->setGeometry(l.OkButton);
  auto* cancel = new QPushButton(QCoreApplication::translate("FormProcessList", "&Cancel"), &form);
  // Keeps Cancel from becoming the default button when it gets the focus.
  cancel->setAutoDefault(false);
  cancel->setGeometry(l.CancelButton);
  QObject::connect(ok, &QPushButton::clicked, &form, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &form, &QDialog::reject);

  form.setFixedSize(l.ClientWidth, l.ClientHeight);
  field->setFocus();
  // On Cancel, `value` keeps what the caller passed in.
  if (form.exec() != QDialog::Accepted)
    return false;
  value = field->text();
  return true;
}
