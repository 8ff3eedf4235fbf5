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
  return FHelper != nullptr;
}

void THelperFeed::OnOutput()
{
  if (!FHelper)
    return;
  FBuffer += FHelper->readAllStandardOutput();
  std::vector<TRawProcEvent> events;
  const qsizetype size = qsizetype(sizeof(TProcEventRecord));
  qsizetype used = 0;
  for (; FBuffer.size() - used >= size; used += size) {
    TRawProcEvent e;
    if (!DecodeProcEventRecord(FBuffer.constData() + used, size_t(size), e)) {
      // Trust nothing that breaks the format: stop listening to it.
      Stop();
      Hand(std::move(events));
      Fail();
      return;
    }
    events.push_back(e);
  }
  FBuffer.remove(0, used);
  Hand(std::move(events));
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
}
