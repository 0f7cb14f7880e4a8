// The extended part of the SMTP client: EHLO, STARTTLS, TLS from the start,
// login and the server's size limit. The plain dialogue (HELO, MAIL, RCPT,
// DATA) and the reading of replies are in smtp.cpp.
#include <cstring>

#include "mail/smtp.h"
#include "platform/wsaerrors.h"

namespace mail {
namespace {

// The parameters of `keyword` in an EHLO reply ("SIZE 10240000" -> "10240000"),
// or nullopt when the server did not name it.
std::optional<QByteArray> Extension(const QList<QByteArray>& extensions, const char* keyword) {
  for (const QByteArray& line : extensions) {
    const qsizetype blank = line.indexOf(' ');
    const QByteArray word = blank < 0 ? line : line.left(blank);
    if (word.compare(keyword, Qt::CaseInsensitive) == 0)
      return blank < 0 ? QByteArray() : line.mid(blank + 1).trimmed();
  }
  return std::nullopt;
}

QString Shown(const QByteArray& text) {
  QString out;
  for (char c : text.left(200)) out.append(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F ? QChar::fromLatin1(c) : QChar('?'));
  return out;
}

}  // namespace

void CSMTP::SetSecurity(SmtpSecurity security, const QString& user, const QString& password) {
  security_ = security;
  user_ = user.toUtf8();
  password_ = password.toUtf8();
}

bool CSMTP::StartProbe(const QString& server, std::uint16_t port) {
  if (Busy()) return false;
  probeNext_ = true;
  return Start(server, port, nullptr, QString(), {});
}

void CSMTP::Record(const QString& line) {
  if (d_.transcript.size() < kMaxTranscript) d_.transcript.append(line);
}

bool CSMTP::StartSecuring() {
  // The channel may report before Start returns: the state is set first.
  state_ = &CSMTP::AwaitHandshake;
  if (!tls_.Start(transport_.get(), d_.server, this, 0)) return Fail(&CSMTP::Finish, kFailed, tls_.Failure());
  return true;
}

bool CSMTP::AwaitHandshake(int event) {
  switch (event) {
    case kSecured:
      Record(QStringLiteral("TLS: ") + tls_.Description());
      // TLS from the start: the greeting comes now. After STARTTLS the
      // server has forgotten everything: introduce ourselves again.
      if (security_ == SmtpSecurity::Tls) return Go(&CSMTP::AwaitGreeting);
      return SendEhlo();
    case kClosed:
      return Fail(&CSMTP::Finish, kFailed,
                  QStringLiteral("The mail server closed the connection while it was being secured."));
    default: {
      bool changed;
      return Common(event, changed) ? changed : false;
    }
  }
}

bool CSMTP::SendEhlo() {
  d_.extensions.clear();
  return SendCommand("EHLO " + d_.localHost + "\r\n", &CSMTP::AwaitEhlo);
}

bool CSMTP::AwaitEhlo(int event) {
  if (event == kReply2) {
    const QList<QByteArray>& lines = d_.replies.Reply();
    for (qsizetype i = 1; i < lines.size(); ++i) d_.extensions.append(lines[i].mid(4).trimmed());
    return AfterEhlo();
  }
  if (event == kReply5) {
    if (security_ == SmtpSecurity::StartTls && !tls_.Secured())
      return Fail(&CSMTP::SendQuit, kFailed,
                  QStringLiteral("The mail server does not offer STARTTLS (it does not know EHLO: %1).").arg(ReplyText()));
    // An old server: the plain greeting does when no login is asked for.
    if (user_.isEmpty()) return SendCommand("HELO " + d_.localHost + "\r\n", &CSMTP::AwaitHelo);
  }
  bool changed;
  return Common(event, changed) ? changed : false;
}

bool CSMTP::AfterEhlo() {
  if (security_ == SmtpSecurity::StartTls && !tls_.Secured()) {
    if (!Extension(d_.extensions, "STARTTLS"))
      return Fail(&CSMTP::SendQuit, kFailed,
                  QStringLiteral("The mail server does not offer STARTTLS, so the connection cannot be secured. "
                                 "If it expects TLS from the start (usually port 465), choose TLS."));
    return SendCommand(QByteArrayLiteral("STARTTLS\r\n"), &CSMTP::AwaitStartTls);
  }
  if (!user_.isEmpty()) return Login();
  return BeginMail();
}

bool CSMTP::AwaitStartTls(int event) {
  if (event == kReply2) {
    // Text that came with the go-ahead was sent before the handshake and
    // could have been put there by anyone on the way: refuse it.
    if (d_.replies.Pending() > 0)
      return Fail(&CSMTP::Finish, kFailed,
                  QStringLiteral("The mail server sent more than the go-ahead for STARTTLS; the connection is not safe."));
    return StartSecuring();
  }
  if (event >= kReply1 && event <= kReply5)
    return Fail(&CSMTP::SendQuit, kFailed, QStringLiteral("The mail server refused STARTTLS: %1").arg(ReplyText()));
  bool changed;
  return Common(event, changed) ? changed : false;
}

bool CSMTP::Login() {
  if (!tls_.Secured())  // never a password over an open line
    return Fail(&CSMTP::SendQuit, kFailed,
                QStringLiteral("A login is only made over a secure connection: choose STARTTLS or TLS."));
  const std::optional<QByteArray> auth = Extension(d_.extensions, "AUTH");
  if (!auth)
    return Fail(&CSMTP::SendQuit, kFailed,
                QStringLiteral("The mail server offers no login (AUTH), but a user name is set. "
                               "Leave the user name empty for this server, or check its name and port."));
  const QList<QByteArray> methods = auth->toUpper().split(' ');
  if (methods.contains("PLAIN")) {
    const QByteArray token = (QByteArray(1, '\0') + user_ + QByteArray(1, '\0') + password_).toBase64();
    return SendCommand("AUTH PLAIN " + token + "\r\n", &CSMTP::AwaitAuth, "AUTH PLAIN ********");
  }
  if (methods.contains("LOGIN")) return SendCommand(QByteArrayLiteral("AUTH LOGIN\r\n"), &CSMTP::AwaitAuthUser);
  return Fail(&CSMTP::SendQuit, kFailed,
              QStringLiteral("The mail server offers no login method that this program knows (PLAIN or LOGIN); "
                             "it offers: %1.")
                  .arg(Shown(*auth)));
}

bool CSMTP::FailLogin() {
  std::memset(command_, 0, sizeof command_);
  if (d_.replies.LastLine().startsWith("535"))
    return Fail(&CSMTP::SendQuit, kFailed,
                QStringLiteral("The mail server refused the user name or password: %1").arg(ReplyText()));
  return Fail(&CSMTP::SendQuit, kFailed, QStringLiteral("The login at the mail server failed: %1").arg(ReplyText()));
}

bool CSMTP::AwaitAuthUser(int event) {
  if (event == kReply3) return SendCommand(user_.toBase64() + "\r\n", &CSMTP::AwaitAuthPassword);
  if (event >= kReply1 && event <= kReply5) return FailLogin();
  bool changed;
  return Common(event, changed) ? changed : false;
}

bool CSMTP::AwaitAuthPassword(int event) {
  if (event == kReply3) return SendCommand(password_.toBase64() + "\r\n", &CSMTP::AwaitAuth, "********");
  if (event >= kReply1 && event <= kReply5) return FailLogin();
  bool changed;
  return Common(event, changed) ? changed : false;
}

bool CSMTP::AwaitAuth(int event) {
  if (event == kReply2) {
    std::memset(command_, 0, sizeof command_);  // it held the password
    return BeginMail();
  }
  if (event >= kReply1 && event <= kReply5) return FailLogin();
  bool changed;
  return Common(event, changed) ? changed : false;
}

// MAIL, after the server's size limit has been looked at; a probe ends here.
bool CSMTP::BeginMail() {
  if (d_.probe) return EndProbe();
  QByteArray mail = "MAIL FROM:<" + d_.sender + ">";
  if (const std::optional<QByteArray> limit = Extension(d_.extensions, "SIZE")) {
    const qint64 size = d_.body ? d_.body->size() : 0;
    bool known = false;
    const qint64 most = limit->toLongLong(&known);
    if (known && most > 0 && size > most)  // 0 or nothing: no announced limit
      return Fail(&CSMTP::SendQuit, kFailed,
                  QStringLiteral("The message is %1 bytes, more than the %2 bytes the mail server accepts.")
                      .arg(size)
                      .arg(most));
    mail += " SIZE=" + QByteArray::number(size);
  }
  return SendCommand(mail + "\r\n", &CSMTP::AwaitMailFrom);
}

bool CSMTP::EndProbe() {
  d_.result = kDelivered;
  d_.failure.clear();
  return Go(&CSMTP::SendQuit);
}

}  // namespace mail
