// The worker run: the job's progress reaches the window's sink on the
// user-interface thread, in order, the last position and text included,
// before the end is told; one job at a time; a cancel reaches the job.

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "ui/WorkerRun.h"

namespace {

// Records what arrives and on which thread.
class CRecordingSink final : public IProgressSink {
public:
    void SetRange(int32_t nLow, int32_t nHigh) override {
        Note("range " + std::to_string(nLow) + "…" + std::to_string(nHigh));
    }
    void SetPos(int32_t nPos) override {
        m_positions.push_back(nPos);
        Note("pos");
    }
    void SetStatusText(std::string_view text) override { Note("text " + std::string(text)); }

    std::vector<std::string> m_calls;
    std::vector<int32_t> m_positions;
    bool m_bOffThread = false;

private:
    void Note(std::string call) {
        m_bOffThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        if (m_calls.empty() || m_calls.back() != call) {
            m_calls.push_back(std::move(call));
        }
    }
};

TEST(WorkerRun, ProgressArrivesInOrderOnTheUserInterfaceThreadBeforeTheEnd) {
    CRecordingSink sink;
    CWorkerRun run(sink);
    QSignalSpy running(&run, &CWorkerRun::RunningChanged);
    std::vector<std::string> callsAtEnd;
    std::vector<int32_t> positionsAtEnd;
    const bool bStarted = run.Start(
        [](IProgressSink& progress, const std::atomic<bool>&) {
            progress.SetRange(0, 9999);
            for (int32_t pos = 0; pos <= 9999; ++pos) {
                progress.SetPos(pos);
            }
            progress.SetStatusText("Готово");
        },
        [&] {
            callsAtEnd = sink.m_calls;
            positionsAtEnd = sink.m_positions;
        });
    ASSERT_TRUE(bStarted);
    EXPECT_TRUE(run.IsRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.IsRunning(); }, 20000));
    EXPECT_FALSE(sink.m_bOffThread);
    EXPECT_EQ(callsAtEnd, std::vector<std::string>({"range 0…9999", "pos", "text Готово"}));
    // The first position of the range and the last one are shown; those between
    // may be coalesced, never reordered.
    ASSERT_FALSE(positionsAtEnd.empty());
    EXPECT_EQ(positionsAtEnd.front(), 0);
    EXPECT_EQ(positionsAtEnd.back(), 9999);
    EXPECT_TRUE(std::is_sorted(positionsAtEnd.begin(), positionsAtEnd.end()));
    ASSERT_EQ(running.size(), 2);
    EXPECT_TRUE(running[0][0].toBool());
    EXPECT_FALSE(running[1][0].toBool());
}

TEST(WorkerRun, OneJobAtATimeAndTheCancelFlagReachesIt) {
    CRecordingSink sink;
    CWorkerRun run(sink);
    std::atomic<bool> bSawCancel{false};
    bool bEnded = false;
    ASSERT_TRUE(run.Start(
        [&](IProgressSink&, const std::atomic<bool>& cancel) {
            while (!cancel.load()) {
                std::this_thread::yield();
            }
            bSawCancel = true;
        },
        [&] { bEnded = true; }));
    EXPECT_FALSE(run.Start([](IProgressSink&, const std::atomic<bool>&) {}, [] {}));
    run.Cancel();
    EXPECT_TRUE(run.IsCancelRequested());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bEnded; }, 20000));
    EXPECT_TRUE(bSawCancel);
    // The next job starts with the flag clear.
    bool bClear = false;
    ASSERT_TRUE(run.Start([&](IProgressSink&, const std::atomic<bool>& cancel) { bClear = !cancel; },
                          [] {}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.IsRunning(); }, 20000));
    EXPECT_TRUE(bClear);
}

}  // namespace
