// The broker's user name and password come from a file, never from the
// command line, where every user of the machine could read them.
#ifndef COMMANDS_LOG_MQTT_MQTT_AUTH_H
#define COMMANDS_LOG_MQTT_MQTT_AUTH_H

#include <string>

namespace qvr264log {

// The user name on the first line, the password on the second (a missing
// second line: no password). Refused with `whyNot` when the file cannot be
// read, is a symbolic link or no regular file, names no user, or gives any
// user but its owner a right to it (read, write or execute); an ACL entry
// for the user the logger runs as is allowed, as systemd's credentials have.
// Its owner must be the user the logger runs as or root, and so must every
// folder's above it, none of which another user may write (a sticky folder
// such as /tmp only where the file is the logger's user's own).
// Each refusal names its reason.
bool readMqttAuth(const std::string &path, std::string &user, std::string &password,
                  std::string &whyNot);

}  // namespace qvr264log

#endif
