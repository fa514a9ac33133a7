// Headless Chromium driven over its DevTools pipe (--remote-debugging-pipe:
// requests in on descriptor 3, answers out on 4, each a JSON text ended by
// a NUL), so a test can load a page, run script in it, move the pointer
// and take screenshots as a person's browser would, in real time.
#ifndef TESTS_LOG_CHROMIUM_PIPE_H
#define TESTS_LOG_CHROMIUM_PIPE_H

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/log/chromium_args.h"

namespace logtest {

class ChromiumPipe {
public:
    static QString program()
    {
        return QStandardPaths::findExecutable("chromium", {"/usr/bin", "/usr/lib/chromium"});
    }

    ~ChromiumPipe()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            for (int i = 0; i < 50 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
                ::usleep(100000);
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {toChromium_, fromChromium_})
            if (fd >= 0)
                ::close(fd);
    }

    // Starts the browser and opens `url` in a page `width` by `height`.
    bool open(const QString &url, int width, int height, bool phone)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return false;
        QStringList args = headlessChromiumArgs(profile_.path()) << "--remote-debugging-pipe";
        std::vector<QByteArray> text{program().toLocal8Bit()};
        for (const QString &a : args)
            text.push_back(a.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &t : text)
            argv.push_back(t.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 3);
            ::dup2(out[1], 4);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);  // its own chatter
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChromium_ = in[1];
        fromChromium_ = out[0];
        const QJsonObject target = call("Target.createTarget", {{"url", "about:blank"}});
        const QJsonObject attached =
            call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
        session_ = attached["sessionId"].toString();
        if (session_.isEmpty())
            return false;
        call("Emulation.setDeviceMetricsOverride",
             {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", phone}});
        call("Page.enable", {});
        call("Page.navigate", {{"url", url}});
        return true;
    }

    // The value of a script expression (awaited when it is a promise).
    QJsonValue evaluate(const QString &expression)
    {
        const QJsonObject r =
            call("Runtime.evaluate",
                 {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
        return r["result"].toObject()["value"];
    }

    // Waits until `expression` is true in the page, at most `ms`.
    bool waitFor(const QString &expression, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (evaluate(expression).toBool())
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    void movePointer(double x, double y)
    {
        call("Input.dispatchMouseEvent", {{"type", "mouseMoved"}, {"x", x}, {"y", y}});
    }

    // The page down to the end of its content.
    bool screenshot(const QString &path)
    {
        const QJsonObject box{{"x", 0},
                              {"y", 0},
                              {"width", evaluate("document.documentElement.clientWidth").toInt()},
                              {"height", evaluate("document.body.scrollHeight + 8").toInt()},
                              {"scale", 1}};
        const QJsonObject r = call("Page.captureScreenshot", {{"format", "png"}, {"clip", box}});
        QFile f(path);
        return f.open(QIODevice::WriteOnly)
               && f.write(QByteArray::fromBase64(r["data"].toString().toLatin1())) > 0;
    }

private:
    // Sends one request and returns its result, skipping the events between.
    QJsonObject call(const QString &method, const QJsonObject &params)
    {
        const int id = ++lastId_;
        QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
        if (!session_.isEmpty() && !method.startsWith("Target."))
            message["sessionId"] = session_;
        QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
        bytes.append('\0');
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t n =
                ::write(toChromium_, bytes.constData() + sent, size_t(bytes.size() - sent));
            if (n <= 0)
                return {};
            sent += n;
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            const qsizetype end = buffer_.indexOf('\0');
            if (end >= 0) {
                const QJsonObject answer = QJsonDocument::fromJson(buffer_.left(end)).object();
                buffer_.remove(0, end + 1);
                if (answer["id"].toInt() == id)
                    return answer["result"].toObject();
                continue;
            }
            pollfd p{fromChromium_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                continue;
            char chunk[65536];
            const ssize_t n = ::read(fromChromium_, chunk, sizeof chunk);
            if (n <= 0)
                return {};
            buffer_.append(chunk, n);
        }
        return {};
    }

    QTemporaryDir profile_;
    pid_t pid_ = -1;
    int toChromium_ = -1, fromChromium_ = -1;
    int lastId_ = 0;
    QString session_;
    QByteArray buffer_;
};

}  // namespace logtest

#endif
