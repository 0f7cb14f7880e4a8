#pragma once
// The command line of telvora-send: what one run is asked to do.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

#include "cli/picturepage.h"
#include "faximage/faxfilepath.h"

namespace cli {

inline constexpr int kDefaultTimeoutSeconds = 300;

// What one run is asked to do, read from the command line.
struct Options {
  QStringList images;
  PageRanges pageRanges;
  std::optional<QString> settingsFile;
  std::optional<QString> number;
  QString name;
  QString company;
  QString message;
  std::optional<QString> messageFile;
  std::optional<QString> attach;
  std::optional<QString> mimeOnly;
  std::optional<QString> faxOnly;
  std::optional<QString> preview;
  std::optional<faximage::OutputKind> kind;
  int timeoutSeconds = kDefaultTimeoutSeconds;
  std::optional<QString> security;  // as typed, lower case
  std::optional<QString> user;
  // --log: print the record of sent faxes instead.
  bool log = false;
  bool json = false;
  QDateTime since;

  // Writing pages and sending nothing.
  bool PageOnly() const { return faxOnly || preview; }
  // A run that hands a message to the mail server.
  bool Sends() const { return !PageOnly() && !mimeOnly; }
};

// ParseOptions' answer when the run goes on.
inline constexpr int kGoOn = -1;

// Reads the program's command line into `o`. kGoOn, or the exit code of a
// run that ends here (--help, a mistake on the command line, said on stderr).
int ParseOptions(Options& o);

}  // namespace cli
