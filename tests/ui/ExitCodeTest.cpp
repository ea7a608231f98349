// The exit codes of the built program, started as a process on the offscreen
// platform and driven from inside by the preloaded ExitDriver.

#include <cstring>
#include <filesystem>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "files/ParamFile.h"
#include "model/CalcParams.h"
#include "tests/support/RunSupport.h"
#include "tests/ui/PreloadDriver.h"

namespace {

struct CRun {
    int m_nExitCode = -1;
    QString m_output;
};

CRun RunProgram(const char* drive, const QString& file = QString()) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!file.isEmpty()) {
        env.insert("KLYSTRON_TEST_FILE", file);
    }
    env.insert("QT_QPA_PLATFORM", "offscreen");
    PreloadExitDriver(env, drive);
    program.setProcessEnvironment(env);
    program.start(KLYSTRON_PROGRAM, {});
    CRun run;
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.m_nExitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
    run.m_output = QString::fromUtf8(program.readAllStandardOutput());
    return run;
}

// The code main returns; a POSIX process status keeps only its low 8 bits.
#ifdef _WIN32
constexpr int kExitCommandStatus = 1004;
#else
constexpr int kExitCommandStatus = 1004 & 0xFF;
#endif

TEST(ExitCodes, ExitGives1004AndTheCloseBoxGives1) {
    struct Case {
        const char* drive;
        int code;
    };
    const Case cases[] = {
        {"exit", kExitCommandStatus}, {"menu", kExitCommandStatus}, {"close", 1}, {"keys", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        const CRun run = RunProgram(c.drive);
        EXPECT_EQ(run.m_nExitCode, c.code);
        // On the screen from the start: the first calculation has ended.
        EXPECT_TRUE(run.m_output.contains("title=Фазовые траектории\n"))
            << run.m_output.toStdString();
        EXPECT_TRUE(run.m_output.contains("status=Готово\n")) << run.m_output.toStdString();
    }
}

// The window closed while the calculation after Open is going: the run is
// cancelled (its status says so as the program quits) and the program ends
// with the close box's code, without waiting for the run.
TEST(ExitCodes, ClosingDuringARunCancelsItAndGives1) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const CCalcParams params = LargestSetAtSmallModulation();
    const QString file = dir.filePath("long.lwf");
    ASSERT_TRUE(WriteParameterFile(std::filesystem::path(file.toStdString()), params));
    const CRun run = RunProgram("closerun", file);
    EXPECT_EQ(run.m_nExitCode, 1) << run.m_output.toStdString();
    EXPECT_TRUE(run.m_output.contains("closing during the run\n")) << run.m_output.toStdString();
    EXPECT_TRUE(run.m_output.contains("status at quit=Расчет прерван\n")) << run.m_output.toStdString();
}

}  // namespace
