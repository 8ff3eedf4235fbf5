#include "HelpWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QShortcut>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr int kPageRole = Qt::UserRole;

QString ReadText(const QString& path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One entry of the contents: its title and its page, at its depth.
struct TContentsEntry {
  int Depth;
  QString Title;
  QString Page;
};

// The entries of a table of contents in the .chm's sitemap form: each
// OBJECT names a title and a page, nested in UL lists.
std::vector<TContentsEntry> SitemapEntries(const QString& sitemap)
{
  static const QRegularExpression token(
      QStringLiteral(R"re(<(/?)ul\b[^>]*>|<object[^>]*type="text/sitemap"[^>]*>(.*?)</object>)re"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression param(QStringLiteral(R"re(<param\s+name="(\w+)"\s+value="([^"]*)")re"),
                                        QRegularExpression::CaseInsensitiveOption);
  std::vector<TContentsEntry> entries;
  int depth = 0;  // lists open
  for (auto it = token.globalMatch(sitemap); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (m.capturedStart(2) < 0) {
      depth += m.captured(1).isEmpty() ? 1 : -1;
      continue;
    }
    TContentsEntry entry{qMax(0, depth - 1), {}, {}};
    for (auto p = param.globalMatch(m.captured(2)); p.hasNext();) {
      const QRegularExpressionMatch v = p.next();
      if (v.captured(1).compare(u"Name", Qt::CaseInsensitive) == 0)
        entry.Title = v.captured(2);
      else if (v.captured(1).compare(u"Local", Qt::CaseInsensitive) == 0)
        entry.Page = v.captured(2);
    }
    if (!entry.Page.isEmpty())
      entries.push_back(entry);
  }
  return entries;
}

// Without a sitemap: the first page, then the pages it links to.
std::vector<TContentsEntry> LinkEntries(const QString& home, const QString& html)
{
  static const QRegularExpression link(QStringLiteral(R"re(<a\s+href="([^":#]+\.html)"[^>]*>(.*?)</a>)re"),
                                       QRegularExpression::CaseInsensitiveOption);
  std::vector<TContentsEntry> entries{{0, QCoreApplication::translate("HelpWindow", "Contents"), home}};
  for (auto it = link.globalMatch(html); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    entries.push_back({1, m.captured(2), m.captured(1)});
  }
  return entries;
}
}  // namespace

THelpWindow::THelpWindow(const QString& contents, QWidget* parent)
    : QWidget(parent, Qt::Window), FHome(QUrl::fromLocalFile(QFileInfo(contents).absoluteFilePath())),
      FBrowser(new QTextBrowser), FContents(new QTreeWidget), FBack(new QToolButton),
      FForward(new QToolButton), FHomeButton(new QToolButton)
{
  setObjectName(QStringLiteral("HelpWindow"));
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);
  FBrowser->setObjectName(QStringLiteral("HelpPage"));
  FContents->setObjectName(QStringLiteral("HelpContents"));
  FContents->setHeaderHidden(true);
  FContents->setAccessibleName(QCoreApplication::translate("HelpWindow", "Contents"));
  FBrowser->setAccessibleName(QCoreApplication::translate("HelpWindow", "Help page"));
  // Pages of the help open here; anything else is the desktop's.
  FBrowser->setOpenLinks(false);
  connect(FBrowser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    if (url.isLocalFile() || url.isRelative())
      FBrowser->setSource(FBrowser->source().resolved(url));
    else
      QDesktopServices::openUrl(url);
  });
  const auto button = [](QToolButton* b, const char* name, const char* text, const QKeySequence& key) {
    b->setObjectName(QLatin1String(name));
    b->setText(QCoreApplication::translate("HelpWindow", text));
    b->setShortcut(key);
    b->setAutoRaise(true);
  };
  button(FBack, "btnHelpBack", QT_TRANSLATE_NOOP("HelpWindow", "&Back"), QKeySequence::Back);
  button(FForward, "btnHelpForward", QT_TRANSLATE_NOOP("HelpWindow", "&Forward"), QKeySequence::Forward);
  button(FHomeButton, "btnHelpContents", QT_TRANSLATE_NOOP("HelpWindow", "&Contents"),
         QKeySequence(Qt::ALT | Qt::Key_Home));
  FBack->setEnabled(false);
  FForward->setEnabled(false);
  connect(FBack, &QToolButton::clicked, FBrowser, &QTextBrowser::backward);
  connect(FForward, &QToolButton::clicked, FBrowser, &QTextBrowser::forward);
  connect(FHomeButton, &QToolButton::clicked, this, &THelpWindow::ShowContents);
  connect(FBrowser, &QTextBrowser::backwardAvailable, FBack, &QToolButton::setEnabled);
  connect(FBrowser, &QTextBrowser::forwardAvailable, FForward, &QToolButton::setEnabled);
  connect(FBrowser, &QTextBrowser::sourceChanged, this, &THelpWindow::FollowPage);
  connect(FBrowser, &QTextBrowser::sourceChanged, this, [this] {
    const QString title = FBrowser->documentTitle();
    setWindowTitle(title.isEmpty() ? QCoreApplication::applicationName() : title);
  });
  connect(FContents, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    const QUrl page = item->data(0, kPageRole).toUrl();
    if (page.isValid() && page != FBrowser->source())
      FBrowser->setSource(page);
  });
  connect(FContents, &QTreeWidget::itemClicked, FContents, &QTreeWidget::itemActivated);

  auto* tools = new QHBoxLayout;
  tools->addWidget(FBack);
  tools->addWidget(FForward);
  tools->addWidget(FHomeButton);
  tools->addStretch();
  // Each pane under a caption whose letter reaches it (Alt+T, Alt+P).
  const auto pane = [](QWidget* content, const char* caption) {
    auto* box = new QWidget;
    auto* label = new QLabel(QCoreApplication::translate("HelpWindow", caption));
    label->setBuddy(content);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(label);
    column->addWidget(content);
    return box;
  };
  auto* split = new QSplitter;
  split->addWidget(pane(FContents, QT_TRANSLATE_NOOP("HelpWindow", "&Topics")));
  split->addWidget(pane(FBrowser, QT_TRANSLATE_NOOP("HelpWindow", "&Page")));
  split->setStretchFactor(1, 3);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(tools);
  layout->addWidget(split);
  resize(760, 520);
  // Closed as the desktop's other document windows are, from either pane.
  for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
    connect(new QShortcut(key, this), &QShortcut::activated, this, &QWidget::close);

  FillContents(QFileInfo(contents).absolutePath());
  FBrowser->setSource(FHome);
}

void THelpWindow::ShowContents()
{
  FBrowser->setSource(FHome);
}

void THelpWindow::FillContents(const QString& folder)
{
  const QString sitemap = ReadText(folder + QStringLiteral("/toc.hhc"));
  const std::vector<TContentsEntry> entries =
      sitemap.isEmpty() ? LinkEntries(FHome.fileName(), ReadText(FHome.toLocalFile())) : SitemapEntries(sitemap);
  std::vector<QTreeWidgetItem*> parents;
  for (const TContentsEntry& e : entries) {
    parents.resize(size_t(qMin<qsizetype>(e.Depth, qsizetype(parents.size()))));
    auto* item = parents.empty() ? new QTreeWidgetItem(FContents) : new QTreeWidgetItem(parents.back());
    item->setText(0, e.Title);
    item->setData(0, kPageRole, QUrl::fromLocalFile(QDir(folder).absoluteFilePath(e.Page)));
    parents.push_back(item);
  }
  FContents->expandAll();
}

void THelpWindow::FollowPage(const QUrl& page)
{
  const QUrl shown = page.adjusted(QUrl::RemoveFragment);
  for (QTreeWidgetItemIterator it(FContents); *it; ++it) {
    if ((*it)->data(0, kPageRole).toUrl() == shown) {
      FContents->setCurrentItem(*it);
      return;
    }
  }
}

THelpWindow* ShowHelpWindow(const QString& contents)
{
  static QPointer<THelpWindow> window;
  if (!window)
    window = new THelpWindow(contents, QApplication::activeWindow());
  else
    window->ShowContents();
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}
