#include "EventFeed.h"

#include <QFileInfo>
#include <QProcess>

THelperFeed::THelperFeed(QString path) : FPath(std::move(path))
{}

THelperFeed::~THelperFeed()
{
  Stop();
}

bool THelperFeed::Open()
{
  if (!QFileInfo(FPath).isExecutable())
    return false;
  FHelper = new QProcess(this);
  FHelper->setProcessChannelMode(QProcess::SeparateChannels);
  FHelper->setStandardErrorFile(QProcess::nullDevice());
  connect(FHelper, &QProcess::readyReadStandardOutput, this, &THelperFeed::OnOutput);
  connect(FHelper, &QProcess::finished, this, [this] {
    // Gone or refused: polling carries on alone.
    Stop();
    Fail();
  });
  FHelper->start(FPath, QStringList());
  // Its first record says it listens; only then may the baseline be taken,
  // so that nothing falls between the two.
  QProcess* helper = FHelper;  // FHelper is reset if it ends meanwhile
  if (!helper->waitForStarted(3000) || !FHelper || !helper->waitForReadyRead(3000)) {
    Stop();
    return false;
  }
  OnOutput();
  if (FHelper)
    OpenExecNames();
  return FHelper != nullptr;
}

void THelperFeed::OnOutput()
{
  if (!FHelper)
    return;
  FBuffer += FHelper->readAllStandardOutput();
  std::vector<TRawProcEvent> events;
  qsizetype used = 0;
  for (;;) {
    TRawProcEvent e;
    size_t size = 0;
    const TDecode result = DecodeProcEventRecord(FBuffer.constData() + used, size_t(FBuffer.size() - used), e, size);
    if (result == TDecode::NeedMore)
      break;
    if (result == TDecode::Malformed) {
      // Trust nothing that breaks the format: stop listening to it.
      Stop();
      Hand(std::move(events));
      Fail();
      return;
    }
    events.push_back(std::move(e));
    used += qsizetype(size);
  }
  FBuffer.remove(0, used);
  Hand(std::move(events));
}

void THelperFeed::ReadWaiting()
{
  // What the helper wrote that the event loop has not read yet: an exec
  // waiting there must name its fork before the fork's grace period ends.
  if (FHelper)
    FHelper->waitForReadyRead(0);
}

void THelperFeed::Stop()
{
  if (!FHelper)
    return;
  QProcess* helper = std::exchange(FHelper, nullptr);
  helper->disconnect(this);
  helper->kill();
  helper->waitForFinished(1000);
  helper->deleteLater();
  FBuffer.clear();
  CloseExecNames();
}
