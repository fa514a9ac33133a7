// Runs one of the project's binaries, or a system command, to its end.
#ifndef TESTS_COMMANDS_RUN_BINARY_H
#define TESTS_COMMANDS_RUN_BINARY_H

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct Outcome {
    int exitCode = -1;  // -1: it crashed or did not finish
    QString out, err;
};

inline Outcome runBinary(const QString &program, const QStringList &args,
                         const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                         const QString &workDir = QString())
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    Outcome o;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        o.err = program + QStringLiteral(" did not finish");
        return o;
    }
    o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    return o;
}

// Loads the reading hand into the binary that env starts. A sanitized build's
// runtime must come first in the library list, which a preload breaks; the
// sanitizer is told not to insist (the option means nothing to other builds).
inline void preloadHand(QProcessEnvironment &env, const QString &handPath)
{
    env.insert("LD_PRELOAD", handPath);
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ':')
                                   + QStringLiteral("verify_asan_link_order=0"));
}

#endif
