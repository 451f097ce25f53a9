// Network facts on Windows: the byte counters of the interfaces with
// hardware behind them (loopback, filter and virtual interfaces left out),
// and the system's ping tool.
#include "platform/network.hpp"

#include <winsock2.h>

#include <windows.h>

#include <ws2ipdef.h>

#include <iphlpapi.h>

#include "platform/windows/ping_output.hpp"
#include "platform/windows/win32/wide.hpp"

namespace vyk::platform {

std::vector<InterfaceCounters> read_interface_counters() {
  std::vector<InterfaceCounters> counters;
  MIB_IF_TABLE2* table = nullptr;
  if (::GetIfTable2(&table) != NO_ERROR || table == nullptr) return counters;
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IF_ROW2& row = table->Table[i];
    if (row.Type == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    if (!row.InterfaceAndOperStatusFlags.HardwareInterface || row.InterfaceAndOperStatusFlags.FilterInterface) {
      continue;
    }
    counters.push_back({win32::narrow(row.Alias), row.InOctets, row.OutOctets});
  }
  ::FreeMibTable(table);
  return counters;
}

PingCommand ping_command(std::string_view target) {
  return {{"ping", "-n", "1", "-w", "1000", std::string(target)}, windows::parse_windows_ping_output};
}

}  // namespace vyk::platform
