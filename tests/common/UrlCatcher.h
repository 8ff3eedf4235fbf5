#pragma once
// Stands where the desktop would be asked to open an address
// (QDesktopServices::setUrlHandler) and remembers every address.
#include <QList>
#include <QObject>
#include <QUrl>

class UrlCatcher : public QObject {
  Q_OBJECT
public:
  QList<QUrl> Opened;
public slots:
  void open(const QUrl& url) { Opened << url; }
};
