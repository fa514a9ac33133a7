// A process's resident memory as the kernel counts it (VmRSS), for the
// tests and benchmarks that show what a load costs.
#ifndef TESTS_SUPPORT_RESIDENT_MEMORY_H
#define TESTS_SUPPORT_RESIDENT_MEMORY_H

#include <fstream>
#include <string>

// In KiB; -1 when /proc/<pid>/status cannot be read. `pid` "self" is this process.
inline long residentKiB(const std::string &pid = "self")
{
    std::ifstream status("/proc/" + pid + "/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    return -1;
}

#endif
