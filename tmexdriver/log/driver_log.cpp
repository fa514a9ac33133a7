#include "tmexdriver/log/driver_log.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

#include "tmexdriver/api/tmex_extensions.h"

namespace tmex {

namespace {

std::mutex gLogMutex;
LogHook gHook;
// Per source, the fault said last and not ended since.
std::map<std::string, std::string> gFaultsSaid;

// Under the running binary's name: the program's and each tool's lines are
// then told apart.
void toStandardError(const std::string &line)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
}

void sayLocked(const std::string &line)
{
    if (gHook)
        gHook(line);
    else
        toStandardError(line);
}

}  // namespace

void setLogHook(LogHook hook)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    gHook = std::move(hook);
}

namespace log {

void say(const std::string &line)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    sayLocked(line);
}

void fault(const std::string &source, const std::string &line)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    auto it = gFaultsSaid.find(source);
    if (it != gFaultsSaid.end() && it->second == line)
        return;
    gFaultsSaid[source] = line;
    sayLocked(line);
}

void faultEnded(const std::string &source, const std::string &line)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    if (gFaultsSaid.erase(source) != 0)
        sayLocked(line);
}

}  // namespace log

}  // namespace tmex
