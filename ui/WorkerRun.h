#pragma once
// One long job at a time (a calculation run, an optimisation) on a thread of
// its own, so that the window keeps repainting and answering while it runs.
// The job reports through an IProgressSink on its own thread; the calls are
// carried over to the window's sink on the user-interface thread (positions
// coalesced: the bar shows the latest one, not every row).  The end is told on
// the user-interface thread too, after the thread has been joined.

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include <QObject>

#include "model/Calculation.h"

class CWorkerRun : public QObject {
    Q_OBJECT
public:
    // `guiSink` receives the job's progress on the user-interface thread; it
    // must outlive this object.
    explicit CWorkerRun(IProgressSink& guiSink, QObject* parent = nullptr);
    // Cancels a job still running and waits for its thread.
    ~CWorkerRun() override;

    // The job: runs on the worker thread, reports through `progress`, and looks
    // at `cancel` often enough to end soon after it is set.
    using Job = std::function<void(IProgressSink& progress, const std::atomic<bool>& cancel)>;

    // Starts `job`; `onFinished` runs on the user-interface thread once it has
    // ended (completed or cancelled) and its thread has been joined.  False,
    // starting nothing, while another job runs.
    bool Start(Job job, std::function<void()> onFinished);
    // From the start until just before onFinished runs.
    bool IsRunning() const { return m_bRunning; }
    // Asks the job to end; it ends at its next look at the flag.
    void Cancel() { m_bCancel.store(true); }
    bool IsCancelRequested() const { return m_bCancel.load(); }

signals:
    // The job has started or ended (for the window's busy state).
    void RunningChanged(bool bRunning);

private:
    class CForwardingSink;
    void Join();

    IProgressSink& m_guiSink;
    std::thread m_thread;
    std::atomic<bool> m_bCancel{false};
    bool m_bRunning = false;

    // Coalesced positions: the worker stores the latest and posts one update
    // while none is pending.
    std::atomic<int32_t> m_nLatestPos{0};
    std::atomic<bool> m_bPosPosted{false};
};
