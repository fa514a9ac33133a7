#include "mqtt_auth.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvr264log {

namespace {

// More than a user name and a password ever need: the file is no password file.
constexpr size_t kMostBytes = 64 * 1024;

void dropLineEnd(std::string &line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
}

// The file's whole text; false with `whyNot` when it cannot be read.
bool readAll(int fd, const std::string &path, std::string &text, std::string &whyNot)
{
    char buf[4096];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            whyNot = "cannot read " + path + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0)
            return true;
        text.append(buf, size_t(n));
        if (text.size() > kMostBytes) {
            whyNot = path + " is too long for a user name and a password";
            return false;
        }
    }
}

// One file opened once: every check is made on what was opened, so the
// name cannot be swapped between the check and the read.
class OpenFile {
public:
    explicit OpenFile(const std::string &path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC))
    {
    }
    ~OpenFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Only the owner may read or change it: a group or other user who can
// read it has the password, one who can write it can swap in their own.
bool privateEnough(const struct stat &st, const std::string &path, std::string &whyNot)
{
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return true;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    whyNot = path + " (mode " + mode + ") can be read or changed by users other than its owner; "
             "make it private first (chmod 600 " + path + ")";
    return false;
}

}  // namespace

bool readMqttAuth(const std::string &path, std::string &user, std::string &password,
                  std::string &whyNot)
{
    const OpenFile file(path);
    if (file.fd() < 0) {
        whyNot = errno == ELOOP ? path + " is a symbolic link; name the file itself"
                                : "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(file.fd(), &st) != 0) {
        whyNot = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        whyNot = path + " is no file";
        return false;
    }
    if (!privateEnough(st, path, whyNot))
        return false;
    std::string text;
    if (!readAll(file.fd(), path, text, whyNot))
        return false;
    const size_t firstEnd = text.find('\n');
    user = text.substr(0, firstEnd);
    password.clear();
    if (firstEnd != std::string::npos) {
        const size_t secondEnd = text.find('\n', firstEnd + 1);
        password = text.substr(firstEnd + 1, secondEnd == std::string::npos
                                                 ? std::string::npos
                                                 : secondEnd - firstEnd - 1);
    }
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
