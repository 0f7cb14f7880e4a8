// A fax mail with a 10 MB attachment delivered to a real SMTP server on the
// loopback interface (aiosmtpd, discarding what it receives): our SMTP client
// with the message file already composed, the whole Send (compose and
// deliver), and curl's SMTP upload of the same message file, in one run.
// Then the whole programs: telvora-send attaching the 10 MB file (start,
// compose, deliver) against curl uploading the very bytes telvora-send put on
// the wire, wall and CPU time (user + system of the child) side by side.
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

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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
  if (!body.open(QIODevice::ReadOnly)) return false;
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

// The recording SMTP peer of the tests in `dir`; its port, or 0.
quint16 StartRecordingPeer(QProcess& peer, const QTemporaryDir& dir) {
  peer.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(TELVORA_SMTP_PEER), QStringLiteral("--dir"), dir.path()});
  const QString portFile = dir.filePath(QStringLiteral("port"));
  QElapsedTimer t;
  t.start();
  while (!QFile::exists(portFile) && t.elapsed() < 15000 && peer.state() != QProcess::NotRunning)
    QThread::msleep(10);
  QFile pf(portFile);
  return pf.open(QIODevice::ReadOnly) ? static_cast<quint16>(pf.readAll().trimmed().toUInt()) : 0;
}

void StopPeer(QProcess& peer) {
  peer.terminate();
  if (!peer.waitForFinished(5000)) peer.kill();
}

// The ratio means something only if both clients hand the server the same
// message: each delivers once to the recording test peer, and what arrived
// is compared byte for byte.
bool SameMessageArrives(const QString& message) {
  QTemporaryDir dir;
  QProcess peer;
  const quint16 port = StartRecordingPeer(peer, dir);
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
  StopPeer(peer);
  return same;
}

// ------------------------------------------------ whole programs

struct ChildCost {
  bool ok = false;
  double wallMs = 0;
  double cpuMs = 0;  // user + system time of the child
};

// Runs a program with its output thrown away; wall time from spawn to exit,
// CPU time from the child's resource usage.
ChildCost RunChild(const QStringList& command) {
  std::vector<std::string> words;
  for (const QString& w : command) words.push_back(w.toStdString());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ChildCost cost;
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return cost;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return cost;
  clock_gettime(CLOCK_MONOTONIC, &end);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  cost.wallMs = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
  cost.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  return cost;
}

QString WriteSettings(const QString& path, quint16 port) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
  f.write(QStringLiteral("[SMTP]\nServer=127.0.0.1\nPort=%1\n[UserInfo]\nName=Bench\nAddress=%2\n"
                         "Prefix=remote-printer.\nPostfix=.iddd.tpc.int\n")
              .arg(port)
              .arg(kSender)
              .toUtf8());
  return path;
}

// The program measured: the one built beside this benchmark unless
// --telvora_send=PATH names another (an older build, to compare).
QString g_telvoraSend = QStringLiteral(TELVORA_SEND);

QStringList TelvoraSend(const QString& settings, const QString& attachment) {
  return {g_telvoraSend, QStringLiteral("--settings"), settings, QStringLiteral("--number"),
          QStringLiteral("4930123"), QStringLiteral("--name"), QStringLiteral("Bench"),
          QStringLiteral("--message"), QStringLiteral("Benchmark page."), QStringLiteral("--attach"),
          attachment};
}

QStringList CurlSend(quint16 port, const QString& from, const QString& to, const QString& message) {
  return {QStringLiteral("curl"), QStringLiteral("-sS"), QStringLiteral("smtp://127.0.0.1:%1").arg(port),
          QStringLiteral("--mail-from"), from, QStringLiteral("--mail-rcpt"), to,
          QStringLiteral("--upload-file"), message};
}

// The message as it went over the wire after DATA, up to and with the end
// of data, from everything one client sent.
QByteArray WireData(const QByteArray& sent) {
  const qsizetype data = sent.indexOf("\r\nDATA\r\n");
  if (data < 0) return {};
  const qsizetype start = data + 8;
  const qsizetype end = sent.indexOf("\r\n.\r\n", start - 2);
  return end < 0 ? QByteArray() : sent.mid(start, end + 5 - start);
}

// The message file that gives this wire data: dot-stuffing undone, the end
// of data left off.
QByteArray Unstuffed(const QByteArray& wire) {
  QByteArray out;
  out.reserve(wire.size());
  for (qsizetype pos = 0; pos < wire.size() - 3;) {
    qsizetype eol = wire.indexOf("\r\n", pos);
    if (eol < 0) eol = wire.size() - 2;
    const qsizetype from = wire[pos] == '.' ? pos + 1 : pos;
    out.append(wire.constData() + from, eol + 2 - from);
    pos = eol + 2;
  }
  return out;
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// telvora-send delivers once to the recording peer; curl then uploads the
// very message that went over the wire to a second one, and the two wires'
// message bytes must be identical. Then both run in turns against the
// discarding server, and the medians are compared.
void CompareWholePrograms(Fixture& f, int runs) {
  // telvora-send reads and writes nothing of the user's.
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    const QString dir = f.dir.filePath(QString::fromLatin1(var));
    QDir().mkpath(dir);
    qputenv(var, dir.toLocal8Bit());
  }
  const QString attachment = f.dir.filePath(QStringLiteral("page.bin"));
  QFile::copy(f.attachment, attachment);
  QTemporaryDir ourDir, curlDir;
  QProcess ourPeer, curlPeer;
  const quint16 ourPort = StartRecordingPeer(ourPeer, ourDir);
  const quint16 curlPort = StartRecordingPeer(curlPeer, curlDir);
  const QString peerSettings = WriteSettings(f.dir.filePath(QStringLiteral("peer.ini")), ourPort);
  const QString sinkSettings = WriteSettings(f.dir.filePath(QStringLiteral("sink.ini")), f.port);
  const QString curlMessage = f.dir.filePath(QStringLiteral("wire.eml"));
  bool same = false;
  QString from, to;
  if (ourPort != 0 && curlPort != 0 && RunChild(TelvoraSend(peerSettings, attachment)).ok) {
    StopPeer(ourPeer);  // client.bin is complete
    const QByteArray ours = WireData(ReadAll(ourDir.filePath(QStringLiteral("client.bin"))));
    for (const QByteArray& line : ReadAll(ourDir.filePath(QStringLiteral("msg1.env"))).split('\n')) {
      if (line.startsWith("MAIL FROM ")) from = QString::fromUtf8(line.mid(10));
      if (line.startsWith("RCPT TO ")) to = QString::fromUtf8(line.mid(8));
    }
    QFile m(curlMessage);
    if (m.open(QIODevice::WriteOnly)) m.write(Unstuffed(ours));
    m.close();
    if (RunChild(CurlSend(curlPort, from, to, curlMessage)).ok) {
      StopPeer(curlPeer);
      const QByteArray curls = WireData(ReadAll(curlDir.filePath(QStringLiteral("client.bin"))));
      same = !ours.isEmpty() && ours == curls;
      std::printf("\nwhole programs: same bytes on the wire after DATA for telvora-send and curl: %s "
                  "(%lld and %lld bytes)\n",
                  same ? "yes" : "NO", static_cast<long long>(ours.size()), static_cast<long long>(curls.size()));
    }
  }
  StopPeer(ourPeer);
  StopPeer(curlPeer);
  if (!same) {
    std::fprintf(stderr, "bench_mail: telvora-send and curl did not put the same message on the wire; "
                         "no whole-program comparison\n");
    return;
  }
  // Warm-up, untimed.
  RunChild(TelvoraSend(sinkSettings, attachment));
  RunChild(CurlSend(f.port, from, to, curlMessage));
  std::vector<double> ourWall, ourCpu, curlWall, curlCpu;
  for (int i = 0; i < runs; ++i) {
    // Alternating, and each side first half of the time.
    for (int side = 0; side < 2; ++side) {
      const bool oursNow = (side == 0) == (i % 2 == 0);
      const ChildCost c = oursNow ? RunChild(TelvoraSend(sinkSettings, attachment))
                                  : RunChild(CurlSend(f.port, from, to, curlMessage));
      if (!c.ok) {
        std::fprintf(stderr, "bench_mail: %s failed\n", oursNow ? "telvora-send" : "curl");
        return;
      }
      (oursNow ? ourWall : curlWall).push_back(c.wallMs);
      (oursNow ? ourCpu : curlCpu).push_back(c.cpuMs);
    }
  }
  // What starting alone costs each: the part of the figures above that does
  // not grow with the message.
  std::vector<double> ourStart, curlStart;
  for (int i = 0; i < runs; ++i) {
    ourStart.push_back(RunChild({g_telvoraSend, QStringLiteral("--help")}).cpuMs);
    curlStart.push_back(RunChild({QStringLiteral("curl"), QStringLiteral("--version")}).cpuMs);
  }
  const double ow = Median(ourWall), oc = Median(ourCpu), cw = Median(curlWall), cc = Median(curlCpu);
  std::printf("whole programs (%s), median of %d alternating runs, %lld-byte message:\n",
              qPrintable(g_telvoraSend), runs, static_cast<long long>(QFileInfo(curlMessage).size()));
  std::printf("  telvora-send: wall %.1f ms, CPU %.1f ms\n", ow, oc);
  std::printf("  curl:         wall %.1f ms, CPU %.1f ms\n", cw, cc);
  std::printf("  ratio telvora-send/curl: wall %.2f, CPU %.2f (at most 1 and 1.2 wanted)\n", ow / cw, oc / cc);
  std::printf("  start-up CPU alone (telvora-send --help, curl --version): %.1f ms and %.1f ms\n",
              Median(ourStart), Median(curlStart));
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
  // --program_runs=N: runs of each whole program (0 leaves them out);
  // --telvora_send=PATH: the telvora-send to measure.
  int programRuns = 9;
  for (auto it = args.begin(); it != args.end();) {
    const std::string a = *it;
    if (a.rfind("--program_runs=", 0) == 0) {
      programRuns = std::atoi(a.c_str() + 15);
      it = args.erase(it);
    } else if (a.rfind("--telvora_send=", 0) == 0) {
      g_telvoraSend = QString::fromLocal8Bit(a.c_str() + 15);
      it = args.erase(it);
    } else {
      ++it;
    }
  }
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

  if (fixture.ok && programRuns > 0) {
    fixture.ok = StartServer(fixture);  // a fresh server for the program runs
    if (fixture.ok) CompareWholePrograms(fixture, programRuns);
    fixture.server.terminate();
    fixture.server.waitForFinished(5000);
  }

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
