// Where the logger keeps what it must find again after a restart: the
// service's state folder under systemd ($STATE_DIRECTORY), else the user's
// ($XDG_STATE_HOME/qvr264/, else ~/.local/state/qvr264/).
#ifndef COMMANDS_LOG_STATE_FOLDER_H
#define COMMANDS_LOG_STATE_FOLDER_H

#include <string>

namespace qvr264log {

// The folder, ending in '/'; empty when neither the environment nor the
// user's home names one.
std::string loggerStateFolder();

}  // namespace qvr264log

#endif
