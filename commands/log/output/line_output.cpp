/*
 * Appends lines straight to a file descriptor. openFile() serves both the first opening and
 * reopen(), and ownsFd_ marks a descriptor this object must close, which standard output is not.
 * open() has to succeed before write() can work.
 */
#include "commands/log/output/line_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qvr264log {

namespace {

// A new or empty file, or an output that is no file (a terminal, a pipe).
bool holdsNothing(int fd)
{
    struct stat st {};
    // An output that fstat cannot examine counts as empty too.
    return fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0;
}

}  // namespace

LineOutput::~LineOutput()
{
    if (ownsFd_)
        ::close(fd_);
}

bool LineOutput::open(const std::string &path, std::string &whyNot)
{
    if (path.empty()) {
        fd_ = STDOUT_FILENO;
        name_ = "standard output";
        isNew_ = holdsNothing(fd_);
        return true;
    }
    name_ = path;
    return openFile(whyNot);
}

bool LineOutput::reopen(std::string &whyNot)
{
    return !ownsFd_ || openFile(whyNot);
}

bool LineOutput::openFile(std::string &whyNot)
{
    const int fd = ::open(name_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        whyNot = "cannot open " + name_ + " for appending: " + std::strerror(errno);
        return false;
    }
    // The old descriptor is closed only once the new one is open, so a failed reopen leaves the
    // output as it was.
    if (ownsFd_)
        ::close(fd_);
    fd_ = fd;
    ownsFd_ = true;
    isNew_ = holdsNothing(fd_);
    return true;
}

bool LineOutput::write(const std::string &line, std::string &whyNot)
{
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno and could repeat forever, so it ends here as EIO.
        if (n <= 0) {
            whyNot = "cannot write to " + name_ + ": " + std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        done += size_t(n);
    }
    isNew_ = false;
    return true;
}

}  // namespace qvr264log
