// Runs one of the project's binaries, or a system command, to its end.
#ifndef TESTS_COMMANDS_RUN_BINARY_H
#define TESTS_COMMANDS_RUN_BINARY_H

#include <QProcess>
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

#endif
