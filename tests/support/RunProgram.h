#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tavlo::test {

// What another program left when it ended or ran out of time.
struct ProgramRun {
    bool finished = false; // exited on its own within the time
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// An empty `environment` leaves the program this one's.
inline ProgramRun runProgram(const QString &program, const QStringList &arguments,
                             const QString &workingDirectory, int timeoutMs,
                             const QProcessEnvironment &environment)
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramRun run;
    run.finished =
            process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

// This program's environment with the `NAME=value` entries of `extraEnvironment` added.
inline ProgramRun runProgram(const QString &program, const QStringList &arguments,
                             const QString &workingDirectory = {}, int timeoutMs = 120'000,
                             const QStringList &extraEnvironment = {})
{
    QProcessEnvironment environment;
    if (!extraEnvironment.isEmpty()) {
        environment = QProcessEnvironment::systemEnvironment();
        for (const QString &entry : extraEnvironment)
            environment.insert(entry.section(QLatin1Char('='), 0, 0),
                               entry.section(QLatin1Char('='), 1));
    }
    return runProgram(program, arguments, workingDirectory, timeoutMs, environment);
}

} // namespace tavlo::test
