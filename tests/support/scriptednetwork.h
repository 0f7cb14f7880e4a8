#pragma once
// Scripted network for tests, installed through the socket layer's seam:
// named hosts answer from a script instead of the system resolver, connects
// to given addresses fail with given errors, and start-up of the sockets
// service can be made to fail. Lookups and connect attempts are counted.
#include <QByteArray>

#include <cstdint>
#include <map>
#include <vector>

namespace testenv {

struct ScriptedLookup {
  std::vector<std::uint32_t> addresses;  // network order
  int error = 0;
};
void SetScriptedLookups(std::map<QByteArray, ScriptedLookup> lookups);
void SetConnectFaults(std::map<std::uint32_t, int> faults);  // address (network order) -> error
void SetStartupFault(int error);  // Startup fails with error (0: works)
int LookupsIssued();                             // lookups started since the program began
std::vector<std::uint32_t> ConnectAttempts();    // addresses passed to Connect, in order

}  // namespace testenv
