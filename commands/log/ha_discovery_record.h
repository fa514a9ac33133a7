// The Home Assistant config topics a logger published, kept in its state
// folder, one file per network it reads, so that the next run clears those
// it no longer publishes: a chip gone from the network, or a topic an
// earlier version used.
#ifndef COMMANDS_LOG_HA_DISCOVERY_RECORD_H
#define COMMANDS_LOG_HA_DISCOVERY_RECORD_H

#include <cstdint>
#include <set>
#include <string>

namespace qvr264log {

// <state folder>/ha-discovery-<adapter type>-<port number>.topics; empty
// when there is no state folder.
std::string discoveryRecordPath(int16_t adapterType, int16_t portNum);

// The topics in the file, one a line; only discovery config topics count,
// so a damaged or foreign file can make the logger clear nothing else.
// Empty when there is no file.
std::set<std::string> readDiscoveryRecord(const std::string &path);

// Replaces the file whole (making its folder); false with `why`.
bool writeDiscoveryRecord(const std::string &path, const std::set<std::string> &topics,
                          std::string &why);

}  // namespace qvr264log

#endif
