#pragma once
// The optimiser dialog "Оптимизация": the user frees some of the parameter
// set's values within bounds, picks the figure to maximise and the budget of
// runs, and starts the optimisation.  It runs on a worker thread, the dialog
// showing the runs done and the best figure so far; "Прервать" stops it (the
// best so far stays), and "Применить" ends the dialog with the best set, which
// the main window then puts into its parameter set and calculates.

#include <cstddef>
#include <string_view>
#include <map>
#include <utility>
#include <vector>

#include <QDialog>
#include <QElapsedTimer>

#include "explore/Optimise.h"
#include "model/CalcOptions.h"
#include "model/CalcParams.h"
#include "model/ModelSettings.h"
#include "ui/WorkerRun.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

// "1 расчет", "3 расчета", "5 расчетов", "21 расчет": a count of runs with
// the noun in the case the number asks for ("1 run", "3 runs" in English).
QString RunCount(size_t nRuns);

class COptimiseDlg : public QDialog, public IProgressSink {
    Q_OBJECT
public:
    // `input`: the set to start from (within the limits) with the settings
    // its runs use; `options`: the threads of the runs.
    COptimiseDlg(QWidget* owner, const CCalcInput& input, const CCalcOptions& options);
    // The same with the default settings (the classic model).
    COptimiseDlg(QWidget* owner, const CCalcParams& params, const CCalcOptions& options)
        : COptimiseDlg(owner, CCalcInput{params, {}}, options) {}
    ~COptimiseDlg() override;

    // The rows of the table ("table": a check box with the name, the present
    // value, the two bounds): every value the optimiser may free, for the tubes
    // in use.
    const std::vector<CExploreVariable>& Candidates() const { return m_candidates; }
    // The entries of the figure's list ("objective"), in order.
    const std::vector<CObjective>& Objectives() const { return m_objectives; }

    // The controls carry object names: "table", "objective", "algorithm",
    // "budget", "progress", "best" (the status line), and the buttons
    // "start", "cancel", "apply", "close".

    // Starts the optimisation ("Начать"); false, with the reason shown in the dialog's
    // status line, when no value is free or a bound is not a number or out of
    // its limits.
    bool Start();
    void Cancel();
    bool IsRunning() const { return m_run.IsRunning(); }
    // The best figure found after each run of the last search (feasible runs
    // only; not-a-number before the first), which the plot under the table
    // ("curve") draws against the runs.
    std::vector<double> BestSoFar() const;

    // The bounds of the table's rows by their names, where both read as
    // numbers; and bounds to show for rows of those names (others stay).
    // A bound shown keeps the exact value it was given.
    std::map<QString, std::pair<double, double>> Bounds() const;
    void SetBounds(const std::map<QString, std::pair<double, double>>& bounds);

    // The problem the last Start made from the dialog's table and lists.
    const CExploreProblem& Problem() const { return m_problem; }
    // The result of the last optimisation (empty history before one).
    const COptimiseResult& Result() const { return m_result; }
    // The best set found, which "Применить" hands over; valid when HasBest().
    bool HasBest() const { return m_result.m_nBest >= 0; }
    const CCalcParams& BestParams() const { return m_result.m_bestInput.m_params; }

    // IProgressSink, on this thread: the runs done against the budget, and the
    // text of the best figure so far.
    void SetRange(int32_t nLow, int32_t nHigh) override;
    void SetPos(int32_t nPos) override;
    void SetStatusText(std::string_view textUtf8) override;

    // Escape, the close box and "Закрыть": a run going is cancelled first,
    // then the dialog closes; a best set found and not applied is asked about
    // first ("Применить лучший найденный набор к окну?": Yes applies it as
    // "Применить" does, No closes, Cancel stays).
    void reject() override;

private:
    void OnFinished();
    void UpdateButtons();
    // The problem the table and the lists describe; false with a message.
    bool MakeProblem(CExploreProblem& problem, std::string& error) const;

    CCalcInput m_input;
    CCalcOptions m_options;
    std::vector<CExploreVariable> m_candidates;
    std::vector<CObjective> m_objectives;
    QTableWidget* m_table = nullptr;
    QComboBox* m_objective = nullptr;
    QComboBox* m_algorithm = nullptr;
    QSpinBox* m_budget = nullptr;
    QProgressBar* m_progress = nullptr;
    QWidget* m_curve = nullptr;
    QLabel* m_best = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_close = nullptr;

    CExploreProblem m_problem;  // of the run going or last run
    COptimiseSettings m_settings;
    COptimiseResult m_result;
    bool m_bCloseAfterRun = false;
    // Whether the best found of the last search was applied or dismissed:
    // closing the dialog asks about it only once.
    bool m_bBestSettled = true;
    QElapsedTimer m_runClock;  // since the search's first progress
    CWorkerRun m_run{*this};  // last: joins its thread before the rest goes
};
