/*
 * Translates POSIX errno values and Qt host-lookup failures into the Windows Sockets error numbers
 * the mail code tests, and turns those numbers into short English texts for messages. Both tables
 * are searched linearly, and the first match wins.
 */
#include "platform/wsaerrors.h"

#include <cerrno>

namespace platform {
namespace {

// Several errno values map to one socket number: EPERM to WSAEACCES, ENFILE to WSAEMFILE, EPIPE to
// WSAECONNRESET, ENOMEM to WSAENOBUFS, and EAGAIN, EWOULDBLOCK and EINPROGRESS all to
// WSAEWOULDBLOCK.
struct ErrnoMapping {
  int err;
  int wsa;
};

// Every errno the socket calls can report that the mail code distinguishes.
static constexpr ErrnoMapping kErrnoToWsa[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAEBADF},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EAGAIN, WSAEWOULDBLOCK},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, WSAEWOULDBLOCK},
#endif
    {EINPROGRESS, WSAEWOULDBLOCK},  // a non-blocking connect under way
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {EPIPE, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {ENAMETOOLONG, WSAENAMETOOLONG},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

// Pairs a socket error number with its lower-case description; WsaErrorText appends the number in
// brackets.
struct ErrorText {
  int wsa;
  const char* text;
};

// Not every number has a text. WSAEBADF, for one, falls through to WsaErrorText's "error 10009".
static constexpr ErrorText kWsaTexts[] = {
    {WSAEINTR, "interrupted call"},
    {WSAEACCES, "permission denied"},
    {WSAEINVAL, "invalid argument"},
    {WSAEMFILE, "too many open sockets"},
    {WSAEWOULDBLOCK, "operation would block"},
    {WSAEALREADY, "operation already in progress"},
    {WSAENOTSOCK, "not a socket"},
    {WSAEADDRINUSE, "address already in use"},
    {WSAEADDRNOTAVAIL, "address not available"},
    {WSAENETDOWN, "network is down"},
    {WSAENETUNREACH, "network is unreachable"},
    {WSAENETRESET, "network dropped the connection"},
    {WSAECONNABORTED, "connection aborted"},
    {WSAECONNRESET, "connection reset by the server"},
    {WSAENOBUFS, "out of buffer space"},
    {WSAENOTCONN, "not connected"},
    {WSAETIMEDOUT, "connection timed out"},
    {WSAECONNREFUSED, "connection refused"},
    {WSAENAMETOOLONG, "name too long"},
    {WSAEHOSTDOWN, "host is down"},
    {WSAEHOSTUNREACH, "host is unreachable"},
    {WSASYSNOTREADY, "network system not ready"},
    {WSAVERNOTSUPPORTED, "socket version not supported"},
    {WSANOTINITIALISED, "sockets not started"},
    {WSAHOST_NOT_FOUND, "host not found"},
    {WSATRY_AGAIN, "host name lookup failed, try again later"},
    {WSANO_RECOVERY, "host name lookup failed"},
    {WSANO_DATA, "host has no IPv4 address"},
};

}  // namespace

int WsaErrorFromErrno(int err) {
  // Zero stays zero, so success never looks like an error.
  if (err == 0) return 0;
  for (const auto& m : kErrnoToWsa)
    if (m.err == err) return m.wsa;
  // An errno missing from the table, say 2, becomes 10002.
  return WSABASEERR + err;  // still recognisable, never 0
}

int WsaErrorFromLookup(QHostInfo::HostInfoError err) {
  // Every failure other than HostNotFound, an unknown error included, is reported as
  // WSANO_RECOVERY.
  switch (err) {
    case QHostInfo::NoError:
      return 0;
    case QHostInfo::HostNotFound:
      return WSAHOST_NOT_FOUND;
    default:
      return WSANO_RECOVERY;
  }
}

QString WsaErrorText(int code) {
  for (const auto& t : kWsaTexts)
    if (t.wsa == code) return QStringLiteral("%1 (%2)").arg(QLatin1String(t.text)).arg(code);
  return QStringLiteral("error %1").arg(code);
}

}  // namespace platform
