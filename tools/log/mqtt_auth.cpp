#include "tools/log/mqtt_auth.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace qvr264log {

namespace {

void dropLineEnd(std::string &line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
}

}  // namespace

bool readMqttAuth(const std::string &path, std::string &user, std::string &password,
                  std::string &whyNot)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        whyNot = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        whyNot = path + " is no file";
        return false;
    }
    if (st.st_mode & S_IROTH) {
        whyNot = path + " can be read by every user; make it private first (chmod o-rwx "
                 + path + ")";
        return false;
    }
    std::ifstream in(path);
    if (!in) {
        whyNot = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    user.clear();
    password.clear();
    std::getline(in, user);
    std::getline(in, password);
    dropLineEnd(user);
    dropLineEnd(password);
    if (user.empty()) {
        whyNot = path + " names no user: the user name goes on its first line, the password on "
                        "the second";
        return false;
    }
    return true;
}

}  // namespace qvr264log
