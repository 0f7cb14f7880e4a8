// The connection manager: name resolution, connect, retry on the next
// address, abort, and the single report.
#include <QTcpServer>
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "mail/connmgr.h"
#include "mailtestkit.h"
#include "platform/wsaerrors.h"
#include "support/scriptednetwork.h"
#include "support/testenv.h"

namespace {

using mail::CConnMgr;
using platform::CStreamSocket;
namespace wsa = platform::wsa;

// inet_addr gives the address in network byte order; these values are compared with the entries of
// ConnectAttempts.
std::uint32_t Ip(const char* dotted) { return ::inet_addr(dotted); }

// One class serves both listener roles; only OnConnected records anything, one result per report.
class Reports : public mail::CConnectionListener, public platform::CStreamListener {
 public:
  std::vector<int> results;
  void OnConnected(int, int result) override { results.push_back(result); }
  void StreamCallback(int, int, int, const void*) override {}
};

class ConnMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mailtest::EnsureSocketLayer();
    mailtest::TakeFatalErrors();
    testenv::Boxes().Clear();
    // Port 0 lets the system pick a free port; Connect reads it back through serverPort.
    ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    testenv::SetScriptedLookups({
        {"mailhost", {{Ip("127.0.0.1")}, 0}},
        {"twohomes", {{Ip("10.255.0.1"), Ip("127.0.0.1"), Ip("127.0.0.2")}, 0}},
        {"nowhere", {{}, platform::WSAHOST_NOT_FOUND}},
        {"noaddress", {{}, 0}},
    });
  }
  // Clears the scripts and faults so later tests start without them, and fails the test if any
  // fatal error was raised.
  void TearDown() override {
    testenv::SetScriptedLookups({});
    testenv::SetConnectFaults({});
    EXPECT_EQ(mailtest::TakeFatalErrors(), 0);
  }

  // handOver_ is the listener the connected socket must end up with, and 7 the cookie checked
  // afterwards.
  bool Connect(const char* host) { return mgr_.Connect(host, server_.serverPort(), &socket_, &handOver_, 7); }
  bool WaitForReport() { return mailtest::WaitUntil([&] { return !reports_.results.empty(); }); }
  // ConnectAttempts is cumulative over the run, so callers take its size first and slice from that
  // index.
  std::vector<std::uint32_t> AttemptsSince(std::size_t from) {
    auto all = testenv::ConnectAttempts();
    return {all.begin() + static_cast<long>(from), all.end()};
  }

  QTcpServer server_;
  Reports reports_;
  Reports handOver_;
  CStreamSocket socket_;
  // Declared after reports_, so it is built after the listener it reports to and destroyed before
  // it.
  CConnMgr mgr_{&reports_, 3};
};

TEST_F(ConnMgrTest, DottedAddressConnectsWithoutLookupAndHandsTheSocketOver) {
  int lookups = testenv::LookupsIssued();
  std::size_t attempts = testenv::ConnectAttempts().size();
  ASSERT_TRUE(Connect("127.0.0.1"));
  ASSERT_TRUE(WaitForReport());
  // Pumping after the report lets any late event arrive; the result list must still hold exactly
  // one entry.
  mailtest::Pump(20);
  EXPECT_EQ(reports_.results, std::vector<int>{CConnMgr::kConnected});
  EXPECT_EQ(testenv::LookupsIssued(), lookups);
  EXPECT_EQ(AttemptsSince(attempts), std::vector<std::uint32_t>{Ip("127.0.0.1")});
  EXPECT_EQ(socket_.State(), CStreamSocket::kOpen);
  EXPECT_EQ(socket_.Listener(), &handOver_);
  EXPECT_EQ(socket_.Cookie(), 7);
  EXPECT_TRUE(mgr_.IsIdle());
}

TEST_F(ConnMgrTest, HostNamesAreLookedUp) {
  // localhost is not in the scripted table, yet it still counts as one lookup issued.
  for (const char* host : {"mailhost", "localhost"}) {  // scripted, then the system resolver
    SCOPED_TRACE(host);
    reports_.results.clear();
    int lookups = testenv::LookupsIssued();
    ASSERT_TRUE(Connect(host));
    ASSERT_TRUE(WaitForReport());
    EXPECT_EQ(reports_.results, std::vector<int>{CConnMgr::kConnected});
    EXPECT_EQ(testenv::LookupsIssued(), lookups + 1);
    EXPECT_EQ(socket_.State(), CStreamSocket::kOpen);
  }
}

class ConnMgrRetryTest : public ConnMgrTest, public ::testing::WithParamInterface<int> {};

TEST_P(ConnMgrRetryTest, TimeOutOrUnreachableMovesToTheNextAddressOfALookedUpHost) {
  testenv::SetConnectFaults({{Ip("10.255.0.1"), GetParam()}});
  std::size_t attempts = testenv::ConnectAttempts().size();
  ASSERT_TRUE(Connect("twohomes"));
  ASSERT_TRUE(WaitForReport());
  EXPECT_EQ(reports_.results, std::vector<int>{CConnMgr::kConnected});
  EXPECT_EQ(AttemptsSince(attempts), (std::vector<std::uint32_t>{Ip("10.255.0.1"), Ip("127.0.0.1")}));

  // A dotted address is tried once, whatever an earlier lookup left behind.
  reports_.results.clear();
  attempts = testenv::ConnectAttempts().size();
  // With the same fault still set, the dotted address gets exactly one attempt and the injected
  // code as LastError.
  ASSERT_TRUE(Connect("10.255.0.1"));
  ASSERT_TRUE(WaitForReport());
  EXPECT_EQ(reports_.results, std::vector<int>{CConnMgr::kFailed});
  EXPECT_EQ(mgr_.LastError(), GetParam());
  EXPECT_EQ(AttemptsSince(attempts).size(), 1u);
  EXPECT_EQ(socket_.Handle(), platform::INVALID_SOCKET);
}

INSTANTIATE_TEST_SUITE_P(Errors, ConnMgrRetryTest, ::testing::Values(10060, 10051));

TEST_F(ConnMgrTest, OtherConnectErrorsFailWithoutRetry) {
  testenv::SetConnectFaults({{Ip("10.255.0.1"), platform::WSAECONNREFUSED}});
  std::size_t attempts = testenv::ConnectAttempts().size();
  ASSERT_TRUE(Connect("twohomes"));
  ASSERT_TRUE(WaitForReport());
  EXPECT_EQ(reports_.results, std::vector<int>{CConnMgr::kFailed});
  EXPECT_EQ(mgr_.LastError(), 10061);
  EXPECT_EQ(AttemptsSince(attempts).size(), 1u);
}

TEST_F(ConnMgrTest, FailedLookupReportsFailureWithoutABoxOfItsOwn) {
  ASSERT_TRUE(Connect("nowhere"));
  ASSERT_TRUE(WaitForReport());
  EXPECT_EQ(reports_.results, std::vector<int>{CConnMgr::kFailed});
  EXPECT_EQ(mgr_.LastError(), 11001);
  EXPECT_TRUE(mgr_.LookupFailed());
  // Boxes was cleared in SetUp, so any box here would come from the manager.
  EXPECT_TRUE(testenv::Boxes().shown.empty());
  // The next attempt starts with a clean slate.
  ASSERT_TRUE(Connect("mailhost"));
  ASSERT_TRUE(WaitForReport());
  EXPECT_FALSE(mgr_.LookupFailed());
}

TEST_F(ConnMgrTest, NameWithoutAddressFailsTheAttemptNotTheProgram) {
  ASSERT_TRUE(Connect("noaddress"));
  ASSERT_TRUE(WaitForReport());
  EXPECT_EQ(reports_.results, std::vector<int>{CConnMgr::kFailed});
  EXPECT_EQ(mgr_.LastError(), 11004);
}

TEST_F(ConnMgrTest, SilentAbortDuringLookupDropsTheLateCompletion) {
  ASSERT_TRUE(Connect("mailhost"));
  // A silent abort reports nothing; the 100 ms pump gives the lookup's completion time to arrive
  // and be ignored.
  mgr_.Abort(false);
  mailtest::Pump(100);
  EXPECT_TRUE(reports_.results.empty());
  EXPECT_TRUE(mgr_.IsIdle());
  // The manager is usable again.
  ASSERT_TRUE(Connect("mailhost"));
  ASSERT_TRUE(WaitForReport());
  mailtest::Pump(20);
  EXPECT_EQ(reports_.results, std::vector<int>{CConnMgr::kConnected});
}

TEST_F(ConnMgrTest, AbortDuringConnectClosesAndReportsOnce) {
  ASSERT_TRUE(Connect("127.0.0.1"));
  ASSERT_NE(socket_.Handle(), platform::INVALID_SOCKET);
  // The aborted report comes synchronously, before any event pumping.
  mgr_.Abort(true);
  EXPECT_EQ(reports_.results, std::vector<int>{CConnMgr::kAborted});
  EXPECT_EQ(socket_.Handle(), platform::INVALID_SOCKET);
  mailtest::Pump(100);  // the connect event already on its way is dropped
  EXPECT_EQ(reports_.results, std::vector<int>{CConnMgr::kAborted});
}

TEST_F(ConnMgrTest, SecondConnectWhileWorkingIsRefused) {
  ASSERT_TRUE(Connect("mailhost"));
  // Refused while the lookup for mailhost is still under way; the first connection still completes
  // with a single report.
  EXPECT_FALSE(Connect("127.0.0.1"));
  ASSERT_TRUE(WaitForReport());
  mailtest::Pump(20);
  EXPECT_EQ(reports_.results, std::vector<int>{CConnMgr::kConnected});
}

}  // namespace
