// What a piece of code writes on standard error, for tests of what a user
// sees there: the descriptor itself is redirected, so lines written with
// fprintf, by Qt or by the driver's default log are all caught.
#ifndef TESTS_SUPPORT_CAPTURED_STDERR_H
#define TESTS_SUPPORT_CAPTURED_STDERR_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace testsupport {

inline std::string capturedStderr(const std::function<void()> &fn)
{
    std::fflush(stderr);
    char path[] = "/tmp/qvr264-stderr-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        fn();
        return "(standard error could not be captured)";
    }
    unlink(path);
    const int saved = dup(2);
    dup2(fd, 2);
    fn();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    close(fd);
    return text;
}

}  // namespace testsupport

#endif
