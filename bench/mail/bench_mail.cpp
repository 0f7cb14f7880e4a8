// A fax mail with a 10 MB attachment delivered to a real SMTP server on the
// loopback interface (aiosmtpd, discarding what it receives): our SMTP client
// with the message file already composed, the whole Send (compose and
// deliver), and curl's SMTP upload of the same message file, in one run.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mail/faxattachment.h"
#include "mail/mailsender.h"
#include "mail/mimecomposer.h"
#include "mail/smtp.h"
#include "platform/messagebox.h"
#include "support/recordingmessagebox.h"

namespace {

constexpr int kAttachmentBytes = 10 * 1024 * 1024;
const QString kSender = QStringLiteral("bench@example.org");
const QString kRecipient = QStringLiteral("remote-printer.Bench@4930123.iddd.tpc.int");

struct Fixture {
  QTemporaryDir dir;
  QProcess server;
  quint16 port = 0;
  QString attachment;
  QString message;  // composed once, for the delivery-only runs and curl
  bool ok = false;
};
Fixture* g_fixture = nullptr;

quint16 FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

bool StartServer(Fixture& f) {
  f.port = FreePort();
  f.server.setProgram(QStringLiteral("/usr/bin/python3"));
  f.server.setArguments({QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n"),
                         QStringLiteral("-l"), QStringLiteral("127.0.0.1:%1").arg(f.port),
                         QStringLiteral("-c"), QStringLiteral("aiosmtpd.handlers.Sink")});
  f.server.start();
  if (!f.server.waitForStarted(5000)) return false;
  for (int i = 0; i < 100; ++i) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, f.port);
    if (s.waitForConnected(100)) return true;
    QThread::msleep(50);
  }
  return false;
}

class DoneFlag : public mail::CSendDoneNotifier {
 public:
  void OnSendDone(int, int r) override {
    result = r;
    done = true;
  }
  bool done = false;
  int result = -1;
};

// Sleeps in the event loop between events: the timed processEvents overload
// drops WaitForMoreEvents and would spin, taking a core from the server.
bool RunUntil(const bool& done) {
  bool expired = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [&expired] { expired = true; });
  deadline.start(120000);
  while (!done && !expired) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return done;
}

// One delivery of the composed message by our SMTP client; true when the
// server accepted it.
bool DeliverOurs(const QString& message, quint16 port) {
  DoneFlag flag;
  mail::CNotifySMTP smtp(&flag);
  QFile body(message);
  if (!body.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  smtp.Start(QStringLiteral("127.0.0.1"), port, &body, kSender, {kRecipient});
  return RunUntil(flag.done) && flag.result == mail::CSMTP::kDelivered;
}

// curl's SMTP upload of the same file. --crlf: the message file has LF line
// ends, which go out as CR LF, as ours sends them.
bool CurlUpload(const QString& message, quint16 port) {
  return QProcess::execute(QStringLiteral("curl"),
                           {QStringLiteral("-sS"), QStringLiteral("--crlf"),
                            QStringLiteral("smtp://127.0.0.1:%1").arg(port), QStringLiteral("--mail-from"),
                            kSender, QStringLiteral("--mail-rcpt"), kRecipient,
                            QStringLiteral("--upload-file"), message}) == 0;
}

void BM_DeliverComposedMessage(benchmark::State& state) {
  Fixture& f = *g_fixture;
  if (!f.ok) return state.SkipWithError("no SMTP server");
  for (auto _ : state)
    if (!DeliverOurs(f.message, f.port)) return state.SkipWithError("delivery failed");
  state.SetBytesProcessed(state.iterations() * QFileInfo(f.message).size());
}

class QuietUi : public mail::CMailSenderUi {
 public:
  void SetStatusText(const QString&) override {}
  void EnableSendFax(bool) override {}
  void Report(const mail::MailStatus&) override {}
  void DeliveryEnded(int r) override {
    result = r;
    done = true;
  }
  bool done = false;
  int result = -1;
};

void BM_SendComposeAndDeliver(benchmark::State& state) {
  Fixture& f = *g_fixture;
  if (!f.ok) return state.SkipWithError("no SMTP server");
  QuietUi ui;
  mail::CMailSender sender(&ui);
  mail::CGivenFileAttachment page(f.attachment);
  sender.Job().settings.smtpServer = QStringLiteral("127.0.0.1");
  sender.Job().settings.smtpPort = f.port;
  sender.Job().settings.senderAddress = kSender;
  for (auto _ : state) {
    sender.Job().Prepare(kRecipient, QStringLiteral("Benchmark page."), &page);
    ui.done = false;
    sender.Send(sender.Job());
    if (!RunUntil(ui.done) || ui.result != mail::CSMTP::kDelivered)
      return state.SkipWithError("delivery failed");
  }
  sender.Job().pending = false;
}

void BM_CurlUpload(benchmark::State& state) {
  Fixture& f = *g_fixture;
  if (!f.ok) return state.SkipWithError("no SMTP server");
  for (auto _ : state)
    if (!CurlUpload(f.message, f.port)) return state.SkipWithError("curl failed");
  state.SetBytesProcessed(state.iterations() * QFileInfo(f.message).size());
}

// The ratio means something only if both clients hand the server the same
// message: each delivers once to the recording test peer, and what arrived
// is compared byte for byte.
bool SameMessageArrives(const QString& message) {
  QTemporaryDir dir;
  QProcess peer;
  peer.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(TELVORA_SMTP_PEER), QStringLiteral("--dir"), dir.path()});
  const QString portFile = dir.filePath(QStringLiteral("port"));
  QElapsedTimer t;
  t.start();
  while (!QFile::exists(portFile) && t.elapsed() < 15000 && peer.state() != QProcess::NotRunning)
    QThread::msleep(10);
  QFile pf(portFile);
  const quint16 port = pf.open(QIODevice::ReadOnly) ? static_cast<quint16>(pf.readAll().trimmed().toUInt()) : 0;
  bool same = false;
  if (port != 0 && DeliverOurs(message, port) && CurlUpload(message, port)) {
    QFile ours(dir.filePath(QStringLiteral("msg1.eml"))), curls(dir.filePath(QStringLiteral("msg2.eml")));
    if (ours.open(QIODevice::ReadOnly) && curls.open(QIODevice::ReadOnly)) {
      const QByteArray a = ours.readAll(), b = curls.readAll();
      same = !a.isEmpty() && a == b;
      std::printf("same message bytes for both clients: %s (%lld and %lld bytes arrived)\n", same ? "yes" : "NO",
                  static_cast<long long>(a.size()), static_cast<long long>(b.size()));
    }
  }
  peer.terminate();
  if (!peer.waitForFinished(5000)) peer.kill();
  return same;
}

// Repetitions run interleaved in random order (see main), so a busy moment
// of the machine does not fall on one side only; the ratios use medians.
// Both sides are bounded by the server (Python) more than by the client, so
// single runs scatter by several percent: judge by the medians.
BENCHMARK(BM_DeliverComposedMessage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_SendComposeAndDeliver)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CurlUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Keeps the median real time of each benchmark (or its only run) for the
// ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians[name] = r.GetAdjustedRealTime();
      else if (r.run_type == Run::RT_Iteration && !medians.count(name))
        single[name] = r.GetAdjustedRealTime();
    }
  }
  double Time(const std::string& name) const {
    if (medians.count(name)) return medians.at(name);
    return single.count(name) ? single.at(name) : -1;
  }
  std::map<std::string, double> medians, single;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testenv::RecordingMessageBox boxes;  // "Sending Completed." is not news here
  platform::ScopedMessageBoxService scoped(&boxes);
  platform::CWinsockStartup sockets;
  platform::CreateEventWindow();
  // Ten interleaved repetitions unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=10";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  bool ownRepetitions = false;
  for (int i = 1; i < argc; ++i)
    ownRepetitions = ownRepetitions || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
  if (!ownRepetitions) {
    args.push_back(repetitions.data());
    args.push_back(interleave.data());
  }
  int benchArgc = static_cast<int>(args.size());
  benchmark::Initialize(&benchArgc, args.data());

  Fixture fixture;
  g_fixture = &fixture;
  QDir::setCurrent(fixture.dir.path());
  fixture.attachment = fixture.dir.filePath(QStringLiteral("fax.tif"));
  {
    QFile a(fixture.attachment);
    a.open(QIODevice::WriteOnly);
    QByteArray bytes(kAttachmentBytes, '\0');
    QRandomGenerator gen(42);
    gen.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    a.write(bytes);
  }
  {
    mail::CMailJob job;
    job.settings.senderAddress = kSender;
    job.Prepare(kRecipient, QStringLiteral("Benchmark page."), nullptr);
    job.envelope.attachmentPath = fixture.attachment;
    job.messageFileName = fixture.dir.filePath(QStringLiteral("message.eml"));
    job.pending = false;
    mail::CMimeComposer composer;
    fixture.ok = composer.Compose(job).Ok();
    fixture.message = job.messageFileName;
  }
  fixture.ok = fixture.ok && StartServer(fixture);
  if (!fixture.ok) std::fprintf(stderr, "bench_mail: could not start the loopback SMTP server\n");
  if (fixture.ok && !SameMessageArrives(fixture.message)) {
    std::fprintf(stderr, "bench_mail: the two clients do not deliver the same message; no comparison\n");
    fixture.ok = false;
  }
  // Warm-up, untimed: the server's first connection, the file cache, curl's
  // libraries.
  fixture.ok = fixture.ok && DeliverOurs(fixture.message, fixture.port) && CurlUpload(fixture.message, fixture.port);

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  fixture.server.terminate();
  fixture.server.waitForFinished(5000);

  auto ratio = [&reporter](const char* ours, const char* peer) {
    const double a = reporter.Time(ours), b = reporter.Time(peer);
    if (a <= 0 || b <= 0) return;
    std::printf("%s: %.1f ms, %s: %.1f ms, time ratio ours/curl = %.2f (below 1 is faster)\n", ours,
                a, peer, b, a / b);
  };
  ratio("BM_DeliverComposedMessage", "BM_CurlUpload");
  ratio("BM_SendComposeAndDeliver", "BM_CurlUpload");
  return 0;
}
