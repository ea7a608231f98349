#include "ui/WorkerRun.h"

#include <utility>

#include <QMetaObject>

// The sink the job reports to on the worker thread: every call becomes a
// queued call on the user-interface thread, in the order made, except that
// positions are coalesced.  Queued calls die with the CWorkerRun (their
// context), so none reaches a window that has gone.
class CWorkerRun::CForwardingSink final : public IProgressSink {
public:
    explicit CForwardingSink(CWorkerRun& run) : m_run(run) {}

    void SetRange(int32_t nLow, int32_t nHigh) override {
        Post([&run = m_run, nLow, nHigh] { run.m_guiSink.SetRange(nLow, nHigh); });
        m_bFreshRange = true;
    }
    void SetPos(int32_t nPos) override {
        // The first position of a range (the run's start at 0) is always
        // shown, so that the bar visibly starts again even for a short run.
        if (m_bFreshRange) {
            m_bFreshRange = false;
            Post([&run = m_run, nPos] { run.m_guiSink.SetPos(nPos); });
            return;
        }
        m_run.m_nLatestPos.store(nPos);
        if (!m_run.m_bPosPosted.exchange(true)) {
            Post([&run = m_run] {
                run.m_bPosPosted.store(false);
                run.m_guiSink.SetPos(run.m_nLatestPos.load());
            });
        }
    }
    void SetStatusText(std::string_view textUtf8) override {
        Post([&run = m_run, text = std::string(textUtf8)] { run.m_guiSink.SetStatusText(text); });
    }

private:
    template <class F>
    void Post(F&& call) {
        QMetaObject::invokeMethod(&m_run, std::forward<F>(call), Qt::QueuedConnection);
    }

    CWorkerRun& m_run;
    bool m_bFreshRange = false;  // worker thread only
};

CWorkerRun::CWorkerRun(IProgressSink& guiSink, QObject* parent)
    : QObject(parent), m_guiSink(guiSink) {}

CWorkerRun::~CWorkerRun() {
    Cancel();
    Join();
}

bool CWorkerRun::Start(Job job, std::function<void()> onFinished) {
    if (m_bRunning) {
        return false;
    }
    Join();  // a thread that has ended but whose end was not yet told
    m_bCancel.store(false);
    m_bPosPosted.store(false);
    m_bRunning = true;
    emit RunningChanged(true);
    m_thread = std::thread([this, job = std::move(job), onFinished = std::move(onFinished)] {
        CForwardingSink sink(*this);
        job(sink, m_bCancel);
        // Queued after every progress call of the job, so the window has seen
        // them all when it learns of the end.
        QMetaObject::invokeMethod(
            this,
            [this, onFinished] {
                Join();
                m_bRunning = false;
                emit RunningChanged(false);
                onFinished();  // may start the next job
            },
            Qt::QueuedConnection);
    });
    return true;
}

void CWorkerRun::Join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}
