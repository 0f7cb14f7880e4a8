// What killed runs leave behind: work folders whose program is gone and save
// files of an interrupted rewrite are removed; whatever may still be in use,
// or is not ours by name, stays.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/time.h>

#include "platform/paths.h"
#include "support/testenv.h"

namespace {

// The id of a process that has ended (and been reaped).
qint64 EndedProcessId() {
  QProcess p;
  p.start(QStringLiteral("sleep"), {QStringLiteral("0.05")});
  EXPECT_TRUE(p.waitForStarted());
  const qint64 pid = p.processId();
  EXPECT_TRUE(p.waitForFinished());
  return pid;
}

// Field 22 of /proc/self/stat: when this process started.
QByteArray OurStartTime() {
  const QByteArray line = testenv::ReadFile(QStringLiteral("/proc/self/stat"));
  return line.mid(line.lastIndexOf(')') + 2).split(' ').value(19);
}

// Sets the last change of a file or folder `seconds` back.
void Age(const QString& path, int seconds) {
  struct timeval times[2];
  ::gettimeofday(&times[0], nullptr);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0) << path.toStdString();
}

TEST(Leftovers, WorkFoldersOfProgramsNoLongerRunningGo) {
  const QString parent = testenv::Root() + QStringLiteral("/tmp-folders");
  const QByteArray us = QByteArray::number(QCoreApplication::applicationPid());
  const QByteArray ended = QByteArray::number(EndedProcessId());
  ASSERT_NE(ended, "0");
  struct Row {
    const char* name;
    const char* owner;  // nullptr: no owner file
    int ageSeconds;
    bool stays;
  };
  const QByteArray live = us + ' ' + OurStartTime();
  const QByteArray reused = us + " 1";
  const QByteArray gone = ended + ' ' + "12345";
  const Row rows[] = {
      {"telvora-Ab12cd", gone.constData(), 0, false},
      {"telvora-Ended1", ended.constData(), 0, false},  // an id without a start time
      {"telvora-Live01", live.constData(), 0, true},
      {"telvora-LiveId", us.constData(), 0, true},
      {"telvora-Reused", reused.constData(), 0, false},  // our id, another start: a former owner
      {"telvora-Empty1", "", 0, true},                   // an owner file being written
      {"telvora-Noown1", nullptr, 60, true},             // made a moment ago
      {"telvora-Noown2", nullptr, 2 * 24 * 3600, false},
      {"telvora-short", gone.constData(), 0, true},      // not a name of ours
      {"telvora-toolong", gone.constData(), 0, true},
      {"other-Ab12cd", gone.constData(), 0, true},
  };
  for (const Row& r : rows) {
    const QString folder = parent + QLatin1Char('/') + QLatin1String(r.name);
    ASSERT_TRUE(testenv::WriteFile(folder + QStringLiteral("/fax.tif"), "page"));
    if (r.owner) {
      ASSERT_TRUE(testenv::WriteFile(folder + QStringLiteral("/owner"), QByteArray(r.owner) + "\n"));
    }
    if (r.ageSeconds) {
      Age(folder, r.ageSeconds);
    }
  }
  // A plain file with a folder's name is no folder of ours.
  ASSERT_TRUE(testenv::WriteFile(parent + QStringLiteral("/telvora-File01"), "x"));

  EXPECT_EQ(platform::RemoveStaleWorkFolders(parent), 4);
  for (const Row& r : rows)
    EXPECT_EQ(QFileInfo::exists(parent + QLatin1Char('/') + QLatin1String(r.name)), r.stays) << r.name;
  EXPECT_TRUE(QFileInfo(parent + QStringLiteral("/telvora-File01")).isFile());
}

TEST(Leftovers, TheWorkFolderNamesItsOwnerAndClearsOldOnesFirst) {
  const QString temp = testenv::Root() + QStringLiteral("/tmp");
  const QString old = temp + QStringLiteral("/telvora-Old123");
  const qint64 ended = EndedProcessId();
  ASSERT_NE(ended, 0);
  ASSERT_TRUE(testenv::WriteFile(old + QStringLiteral("/owner"), QByteArray::number(ended) + "\n"));
  qputenv("TMPDIR", temp.toLocal8Bit());
  const QString folder = platform::WorkFolder();
  ASSERT_TRUE(folder.startsWith(temp + QStringLiteral("/telvora-"))) << folder.toStdString();
  EXPECT_FALSE(QFileInfo::exists(old));
  const QList<QByteArray> owner = testenv::ReadFile(folder + QStringLiteral("owner")).trimmed().split(' ');
  EXPECT_EQ(owner.value(0), QByteArray::number(QCoreApplication::applicationPid()));
  EXPECT_EQ(owner.value(1), OurStartTime());
  // A second program starting now keeps it.
  EXPECT_EQ(platform::RemoveStaleWorkFolders(temp), 0);
  EXPECT_TRUE(QFileInfo::exists(folder));
}

TEST(Leftovers, SaveFilesOfAnInterruptedRewriteGoOnceTheyAreStill) {
  const QString folder = testenv::Root() + QStringLiteral("/book");
  const QString book = folder + QStringLiteral("/addrbook.dat");
  struct Row {
    const char* name;
    int ageSeconds;
    bool stays;
  };
  const Row rows[] = {
      {"addrbook.dat.Ab12Cd", 600, false},
      {"addrbook.dat.xY9zQ0", 3600 * 24, false},
      {"addrbook.dat.Fresh1", 5, true},  // a rewrite under way
      {"addrbook.dat", 600, true},
      {"addrbook.dat.damaged", 600, true},
      {"addrbook.dat.Ab12C", 600, true},
      {"addrbookXdat.Ab12Cd", 600, true},
      {"telvora.ini.Ab12Cd", 600, true},
  };
  for (const Row& r : rows) {
    const QString path = folder + QLatin1Char('/') + QLatin1String(r.name);
    ASSERT_TRUE(testenv::WriteFile(path, "entries"));
    Age(path, r.ageSeconds);
  }
  EXPECT_EQ(platform::RemoveStaleSaveFiles(book), 2);
  for (const Row& r : rows)
    EXPECT_EQ(QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(r.name)), r.stays) << r.name;
}

}  // namespace
