#include "settings/keychainsecretstore.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>
#include <utility>

namespace settings {
namespace {

const QString kService = QStringLiteral("Telvora");

struct Outcome {
  bool finished = false;
  QKeychain::Error error = QKeychain::OtherError;
  QString text;
};

// Runs a keychain job to its end or until the timeout. The job deletes itself
// when it finishes, also after we stopped waiting for it; the outcome is
// shared so a late finish writes into memory that still exists.
std::shared_ptr<Outcome> RunJob(QKeychain::Job* job, int timeoutMs) {
  auto outcome = std::make_shared<Outcome>();
  QEventLoop loop;
  QPointer<QEventLoop> guard(&loop);
  job->setAutoDelete(true);
  job->setInsecureFallback(false);  // never a clear-text copy in QSettings
  QObject::connect(job, &QKeychain::Job::finished, [outcome, guard](QKeychain::Job* done) {
    outcome->finished = true;
    outcome->error = done->error();
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) outcome->text = read->textData();
    if (guard) guard->quit();
  });
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  job->start();
  if (!outcome->finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
  return outcome;
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(QString entry, SecretStore& fallback, int timeoutMs)
    : entry_(std::move(entry)), fallback_(fallback), timeoutMs_(timeoutMs) {}

QString KeychainSecretStore::Protect(const QString& secret) {
  if (!silent_) {
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setKey(entry_);
    job->setTextData(secret);
    auto outcome = RunJob(job, timeoutMs_);
    if (outcome->finished && outcome->error == QKeychain::NoError) return kKeychainMarker;
    silent_ = true;
  }
  return fallback_.Protect(secret);
}

std::optional<QString> KeychainSecretStore::Reveal(const QString& stored) {
  if (stored != kKeychainMarker) return fallback_.Reveal(stored);
  if (silent_) return std::nullopt;
  auto* job = new QKeychain::ReadPasswordJob(kService);
  job->setKey(entry_);
  auto outcome = RunJob(job, timeoutMs_);
  if (!outcome->finished) {
    silent_ = true;
    return std::nullopt;
  }
  if (outcome->error != QKeychain::NoError) return std::nullopt;
  return outcome->text;
}

}  // namespace settings
