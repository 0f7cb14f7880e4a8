/*
 * Seals secrets with libsodium secretbox under a key kept in its own file, and opens them again.
 * Protect() gets the key through LoadOrMakeKey(), which writes a new key with WriteKeyFile() when
 * none can be read, then stores the prefix followed by base64 of a random nonce, the
 * authentication tag and the ciphertext. Reveal() only reads the key through LoadKey(), so it
 * never makes one. Key bytes and plaintext are wiped once used.
 */
#include "settings/secretstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace settings {
namespace {

bool SodiumReady() {
  // sodium_init() runs once per process; later calls reuse its result.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Writes a fresh key to `path` with mode 0600. The key goes to a temporary file
// first so that a damaged key file is replaced whole or not at all.
bool WriteKeyFile(const QString& path, const QByteArray& key) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  // A leftover .new from an interrupted write is removed first, because O_EXCL refuses an existing
  // file.
  const QByteArray tmp = QFile::encodeName(path + QStringLiteral(".new"));
  ::unlink(tmp.constData());
  int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // fchmod sets exactly 0600 whatever the umask; fsync puts the key on disk before the rename
  // makes it the key file, so the key file is either the old one or the whole new one.
  bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, key.constData(), key.size()) == key.size() &&
            ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.constData(), QFile::encodeName(path).constData()) == 0;
  if (!ok) ::unlink(tmp.constData());
  return ok;
}

}  // namespace

bool IsProtectedForm(const QString& stored) {
  return stored == kKeychainMarker || stored.startsWith(kSealedPrefix);
}

SealedSecretStore::SealedSecretStore(QString keyFilePath) : keyFile_(std::move(keyFilePath)) {}

QString SealedSecretStore::KeyFileBeside(const QString& settingsFile) {
  return QFileInfo(settingsFile).absolutePath() + QStringLiteral("/telvora.key");
}

std::optional<QByteArray> SealedSecretStore::LoadKey() const {
  QFile f(keyFile_);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  // A key that others may read (copied, or made by a careless tool) is closed
  // to them before it is used again.
  struct stat st;
  // Example: a key file of mode 0644 leaves 0044 after the mask, which is not zero, so it is set
  // to 0600.
  if (::fstat(f.handle(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777 & ~0600) != 0)
    ::fchmod(f.handle(), 0600);
  // One byte more than a key is read, so a longer file is told apart from a key of the right size
  // and refused.
  QByteArray key = f.read(crypto_secretbox_KEYBYTES + 1);
  if (key.size() != crypto_secretbox_KEYBYTES) return std::nullopt;
  return key;
}

std::optional<QByteArray> SealedSecretStore::LoadOrMakeKey() {
  if (auto key = LoadKey()) return key;
  QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
  crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
  bool written = WriteKeyFile(keyFile_, key);
  sodium_memzero(key.data(), key.size());
  if (!written) return std::nullopt;
  // The key is read back from the file, so the key used is the one actually stored.
  return LoadKey();
}

QString SealedSecretStore::Protect(const QString& secret) {
  // Without a key nothing can be sealed; an empty sealed marker is stored
  // rather than the clear text, and reads back as "cannot be recovered".
  if (!SodiumReady()) return kSealedPrefix;
  std::optional<QByteArray> key = LoadOrMakeKey();
  if (!key) return kSealedPrefix;
  QByteArray plain = secret.toUtf8();
  // Layout: nonce, then tag and ciphertext; a 5-byte password gives 24 + 16 + 5 = 45 bytes, which
  // is 60 base64 characters.
  QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                 Qt::Uninitialized);
  auto* nonce = reinterpret_cast<unsigned char*>(box.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.constData()), plain.size(),
                        nonce, reinterpret_cast<const unsigned char*>(key->constData()));
  sodium_memzero(plain.data(), plain.size());
  sodium_memzero(key->data(), key->size());
  return kSealedPrefix + QString::fromLatin1(box.toBase64());
}

std::optional<QString> SealedSecretStore::Reveal(const QString& stored) {
  // The keychain marker passes this test but fails the next one: this store cannot open it.
  if (!IsProtectedForm(stored)) return stored;  // old clear-text value
  if (!stored.startsWith(kSealedPrefix) || !SodiumReady()) return std::nullopt;
  auto decoded = QByteArray::fromBase64Encoding(stored.mid(kSealedPrefix.size()).toLatin1(),
                                                QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  const QByteArray& box = *decoded;
  // Anything shorter than nonce plus tag (40 bytes) holds no message and is refused before
  // decrypting; the bare prefix that Protect() writes without a key decodes to 0 bytes and ends
  // here.
  if (box.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
    return std::nullopt;
  std::optional<QByteArray> key = LoadKey();
  if (!key) return std::nullopt;
  const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
  const qsizetype cipherSize = box.size() - crypto_secretbox_NONCEBYTES;
  QByteArray plain(cipherSize - crypto_secretbox_MACBYTES, Qt::Uninitialized);
  int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                      nonce + crypto_secretbox_NONCEBYTES, cipherSize, nonce,
                                      reinterpret_cast<const unsigned char*>(key->constData()));
  sodium_memzero(key->data(), key->size());
  // A wrong key or altered bytes fail the tag check and give nullopt.
  if (rc != 0) return std::nullopt;
  QString secret = QString::fromUtf8(plain);
  sodium_memzero(plain.data(), plain.size());
  return secret;
}

}  // namespace settings
