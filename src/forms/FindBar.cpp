#include "FindBar.h"
#include "EventListModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QToolButton>

TFindBar::TFindBar(TEventListModel& model, QWidget* parent)
    : QWidget(parent), FModel(model), FEdit(new QLineEdit(this)), FCount(new QLabel(this)),
      FClose(new QToolButton(this)), FScope(new QToolButton(this))
{
  setObjectName(QStringLiteral("FindBar"));
  FEdit->setObjectName(QStringLiteral("EditFind"));
  FEdit->setPlaceholderText(tr("Find: words, or /regular expression/"));
  FEdit->setClearButtonEnabled(true);
  FCount->setObjectName(QStringLiteral("lblFindCount"));
  FClose->setObjectName(QStringLiteral("btnFindClose"));
  FClose->setText(tr("C&lose"));
  FClose->setAutoRaise(true);
  // A long message (a broken regular expression) is cut rather than
  // squeezing the field the user is correcting; its tooltip shows it whole.
  FCount->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  FScope->setObjectName(QStringLiteral("btnFindScope"));
  FScope->setToolTip(tr("Show the rows of every process again"));
  FScope->hide();
  // Names a screen reader announces for what shows no text of its own.
  FEdit->setAccessibleName(tr("Find"));
  for (QToolButton* clear : FEdit->findChildren<QToolButton*>())
    clear->setAccessibleName(tr("Clear the find text"));
  auto* label = new QLabel(tr("&Find:"), this);  // Alt+F reaches the field, as Ctrl+F does
  label->setBuddy(FEdit);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(FScope);
  row->addWidget(label);
  row->addWidget(FEdit, 2);
  row->addWidget(FCount, 1);
  row->addWidget(FClose);

  connect(FEdit, &QLineEdit::textChanged, this, [this] { Find(true); });
  connect(FClose, &QToolButton::clicked, this, &TFindBar::CloseRequested);
  connect(FScope, &QToolButton::clicked, this, [this] { SetScope(QString(), {}); });
  // The count follows every change of the rows, events arriving included.
  connect(&FModel, &QAbstractItemModel::rowsInserted, this, &TFindBar::ShowCount);
  connect(&FModel, &QAbstractItemModel::rowsRemoved, this, &TFindBar::ShowCount);
  connect(&FModel, &QAbstractItemModel::modelReset, this, &TFindBar::ShowCount);
  ShowCount();
}

void TFindBar::Find(bool on)
{
  if (!on && FModel.Scoped()) {
    FScope->hide();
    FModel.SetScope({});
  }
  const TFindPattern pattern(on ? FEdit->text() : QString());
  FError = pattern.ErrorText();
  FModel.SetFindPattern(pattern);
  ShowCount();
}

void TFindBar::SetScope(const QString& caption, std::function<bool(const TProcessRecord&)> scope)
{
  // A name is shown as it is: an '&' in it marks no access key.
  FScope->setText(QString(caption).replace(u'&', QStringLiteral("&&")) + QStringLiteral("  \u2715"));
  FScope->setShortcut(QKeySequence(tr("Alt+W", "shows the rows of every process again")));
  FScope->setVisible(bool(scope));
  FModel.SetScope(std::move(scope));
  ShowCount();
}

void TFindBar::ShowCount()
{
  // Empty, the count is still named; with a text, the text is its name.
  const auto name = qScopeGuard(
      [this] { FCount->setAccessibleName(FCount->text().isEmpty() ? tr("Number of matching rows") : QString()); });
  if (!FError.isEmpty()) {
    FCount->setText(tr("Not a regular expression: %1").arg(FError));
    FCount->setToolTip(FCount->text());
    return;
  }
  FCount->setToolTip(QString());
  if (!FModel.Finding()) {
    FCount->clear();
    return;
  }
  const int n = FModel.rowCount();
  FCount->setText(n == 0 ? tr("No matches") : n == 1 ? tr("1 match") : tr("%n matches", nullptr, n));
}
