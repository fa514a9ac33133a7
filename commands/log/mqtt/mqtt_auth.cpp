#include "commands/log/mqtt/mqtt_auth.h"

#include <fcntl.h>
#include <linux/posix_acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

// Who besides its owner has a right to the file, in words; empty when
// nobody. A group or other user who can read it has the password, one who
// can write it can swap in their own. Where the file has an access ACL the
// group bits are only its mask, and the entries decide: systemd hands a
// service its credentials as root's 0400 files with an entry that lets the
// service's user read them, so the user the logger runs as may be named
// there, and nobody else.
std::string othersWithRights(int fd, const struct stat &st)
{
    unsigned char acl[4 + 8 * 64];
    const ssize_t n = fgetxattr(fd, "system.posix_acl_access", acl, sizeof acl);
    if (n < 0 || n < 4 || (n - 4) % 8 != 0) {
        if (n >= 0 || errno == ERANGE)
            return "has an access ACL this program cannot read";
        if ((st.st_mode & (S_IRWXG | S_IRWXO)) == 0)
            return std::string();
        return "(mode " + octal(st.st_mode)
               + ") can be read or changed by users other than its owner";
    }
    auto field16 = [&](size_t at) { return unsigned(acl[at] | acl[at + 1] << 8); };
    struct Entry {
        unsigned tag, perm;
        uint32_t id;
    };
    std::vector<Entry> entries;
    unsigned mask = ACL_READ | ACL_WRITE | ACL_EXECUTE;
    for (size_t at = 4; at + 8 <= size_t(n); at += 8) {
        const Entry e{field16(at), field16(at + 2),
                      uint32_t(field16(at + 4) | uint32_t(field16(at + 6)) << 16)};
        if (e.tag == ACL_MASK)
            mask = e.perm;
        entries.push_back(e);
    }
    for (const Entry &e : entries) {
        const unsigned rights = e.tag == ACL_OTHER ? e.perm : e.perm & mask;
        if (!rights || e.tag == ACL_USER_OBJ || e.tag == ACL_MASK
            || (e.tag == ACL_USER && e.id == geteuid()))
            continue;
        return e.tag == ACL_USER ? "gives user " + std::to_string(e.id) + " rights to it in its ACL"
               : e.tag == ACL_GROUP
                   ? "gives group " + std::to_string(e.id) + " rights to it in its ACL"
               : e.tag == ACL_OTHER
                   ? "(mode " + octal(st.st_mode) + ") can be read or changed by every user"
                   : "gives its group rights to it in its ACL";
    }
    return std::string();
}

bool privateEnough(int fd, const struct stat &st, const std::string &path, std::string &whyNot)
{
    const std::string who = othersWithRights(fd, st);
    if (who.empty())
        return true;
    whyNot = path + " " + who + "; make it private first (chmod 600 " + path + ")";
    return false;
}

// Whether user `uid` may be trusted with the file: the logger's own user or
// root (who can change anything anyway).
bool trusted(uid_t uid)
{
    return uid == geteuid() || uid == 0;
}

// The file's owner, and every folder above it, as OpenSSH checks a key: a
// user who owns the file or may write a folder above it can swap in a file
// of their own. A sticky folder (/tmp) lets its users remove only their own
// files, so it is allowed where the file is the logger's user's own.
bool ownedSafely(const struct stat &st, const std::string &path, std::string &whyNot)
{
    if (!trusted(st.st_uid)) {
        whyNot = path + " is owned by user " + std::to_string(st.st_uid)
                 + ", neither the user the logger runs as (" + std::to_string(geteuid())
                 + ") nor root: that user could change it; chown it to one of them";
        return false;
    }
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    char *real = ::realpath(folder.c_str(), nullptr);
    if (!real) {
        whyNot = "cannot find the folder of " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string dir = real;
    std::free(real);
    while (true) {
        struct stat ds {};
        if (::stat(dir.c_str(), &ds) != 0) {
            whyNot =
                "cannot check " + dir + ", a folder above " + path + ": " + std::strerror(errno);
            return false;
        }
        const bool othersWrite = (ds.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        const bool sticky = (ds.st_mode & S_ISVTX) != 0;
        if (!trusted(ds.st_uid)) {
            whyNot = dir + ", a folder above " + path + ", is owned by user "
                     + std::to_string(ds.st_uid)
                     + ", who could swap the file; keep it in a folder of root's or your own";
            return false;
        }
        if (othersWrite && !(sticky && st.st_uid == geteuid())) {
            whyNot =
                dir + ", a folder above " + path + " (mode " + octal(ds.st_mode)
                + "), can be written by users other than its owner, who could swap the file"
                + (sticky ? " (it is sticky, but the file is not the logger's user's own)" : "")
                + "; keep it in a folder only its owner may write";
            return false;
        }
        if (dir == "/")
            return true;
        const size_t up = dir.find_last_of('/');
        dir = up == 0 ? "/" : dir.substr(0, up);
    }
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
    if (!privateEnough(file.fd(), st, path, whyNot) || !ownedSafely(st, path, whyNot))
        return false;
    std::string text;
    if (!readAll(file.fd(), path, text, whyNot))
        return false;
    const size_t firstEnd = text.find('\n');
    user = text.substr(0, firstEnd);
    password.clear();
    if (firstEnd != std::string::npos) {
        const size_t secondEnd = text.find('\n', firstEnd + 1);
        password =
            text.substr(firstEnd + 1, secondEnd == std::string::npos ? std::string::npos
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
