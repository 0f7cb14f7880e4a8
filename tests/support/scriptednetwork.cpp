/*
 * Sends the socket layer's start-up, name lookups and connects through one ScriptedNetwork object,
 * which the free functions below fill with a script and read counters from. The object is created
 * and registered with the seam on first use of Network(), and g_installed forces that first use
 * during static initialization. It is never deleted, so it stays registered for the whole run. The
 * setters replace whole maps rather than merging into them, while the lookup count and the connect
 * list only grow.
 */
#include "support/scriptednetwork.h"

#include "platform/eventwindow.h"

namespace testenv {
namespace {

class ScriptedNetwork : public platform::wsa::NetworkSeam {
 public:
  int StartupError() override { return startupFault; }
  // Every call is counted, whether or not the name is scripted; a name missing from the map gives
  // false and leaves addresses and error as they were.
  bool AnswerLookup(const QByteArray& name, std::vector<std::uint32_t>* addresses, int* error) override {
    ++lookupsIssued;
    auto it = lookups.find(name);
    if (it == lookups.end()) return false;
    *addresses = it->second.addresses;
    *error = it->second.error;
    return true;
  }
  // Each attempt is recorded in order, and an address without a scripted fault connects (0).
  int ConnectError(std::uint32_t address) override {
    connectAttempts.push_back(address);
    auto it = connectFaults.find(address);
    return it == connectFaults.end() ? 0 : it->second;
  }

  std::map<QByteArray, ScriptedLookup> lookups;
  std::map<std::uint32_t, int> connectFaults;
  std::vector<std::uint32_t> connectAttempts;
  int lookupsIssued = 0;
  int startupFault = 0;
};

// Installed before main() so that every lookup and connect of the program is
// counted.
ScriptedNetwork& Network() {
  static ScriptedNetwork* network = [] {
    auto* n = new ScriptedNetwork;
    platform::wsa::SetNetworkSeam(n);
    return n;
  }();
  return *network;
}
// Evaluating Network() here makes the seam installed by static initialization, whether or not a
// test ever calls a setter.
const bool g_installed = (Network(), true);

}  // namespace

// Replaces the previous script entirely; LookupsIssued and ConnectAttempts are not reset by this
// or by SetConnectFaults.
void SetScriptedLookups(std::map<QByteArray, ScriptedLookup> lookups) { Network().lookups = std::move(lookups); }
void SetConnectFaults(std::map<std::uint32_t, int> faults) { Network().connectFaults = std::move(faults); }
void SetStartupFault(int error) { Network().startupFault = error; }
int LookupsIssued() { return Network().lookupsIssued; }
std::vector<std::uint32_t> ConnectAttempts() { return Network().connectAttempts; }

}  // namespace testenv
