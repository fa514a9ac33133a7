#include "commands/log/state_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace qvr264log {

namespace {

std::string absoluteVariable(const char *name)
{
    const char *v = std::getenv(name);
    // Only an absolute path counts, as the XDG base directory rules say.
    return v && v[0] == '/' ? std::string(v) : std::string();
}

std::string withSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

}  // namespace

std::string loggerStateFolder()
{
    // systemd gives one folder per StateDirectory= entry, separated by colons.
    std::string service = absoluteVariable("STATE_DIRECTORY");
    if (!service.empty())
        return withSlash(service.substr(0, service.find(':')));
    const std::string xdg = absoluteVariable("XDG_STATE_HOME");
    if (!xdg.empty())
        return withSlash(xdg) + "qvr264/";
    std::string home = absoluteVariable("HOME");
    if (home.empty()) {
        const passwd *pw = getpwuid(getuid());
        if (pw && pw->pw_dir && pw->pw_dir[0] == '/')
            home = pw->pw_dir;
    }
    return home.empty() ? std::string() : withSlash(home) + ".local/state/qvr264/";
}

}  // namespace qvr264log
