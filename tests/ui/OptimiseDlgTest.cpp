// The optimiser dialog: free values with bounds, the figure and the budget;
// the run on the worker thread with its live progress, cancelling it, the
// refusals, and "Применить" carrying the best set into the main window.

#include <cmath>
#include <cstring>
#include <memory>

#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QComboBox>
#include <QMessageBox>
#include <QTimer>
#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include "i18n/Translate.h"
#include "model/NumberText.h"
#include "res/ResourceIds.h"
#include "tests/support/MainDlgTestAccess.h"
#include "tests/support/UiTestSupport.h"
#include "ui/MainDlg.h"
#include "ui/OptimiseDlg.h"

namespace {

CCalcParams Defaults() {
    CCalcParams params;
    std::memset(&params, 0, sizeof params);
    SetDefaultParams(params);
    return params;
}

// The row of a candidate value in the dialog's table.
int RowOf(const COptimiseDlg& dialog, ExploreVariableKind kind, int32_t nColumn) {
    for (size_t row = 0; row < dialog.Candidates().size(); ++row) {
        if (dialog.Candidates()[row].m_nKind == kind && dialog.Candidates()[row].m_nColumn == nColumn) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

// The dialog's controls as the user meets them.
template <class T>
T* Control(const COptimiseDlg& dialog, const char* name) {
    auto* control = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
}
QPushButton* Button(const COptimiseDlg& dialog, const char* name) {
    return Control<QPushButton>(dialog, name);
}
QString Best(const COptimiseDlg& dialog) {
    return Control<QLabel>(dialog, "best")->text();
}
// Ticks or clears a row and types its bounds.
void SetFree(const COptimiseDlg& dialog, int nRow, bool bFree, const QString& low,
             const QString& high) {
    QTableWidget* table = Control<QTableWidget>(dialog, "table");
    table->item(nRow, 0)->setCheckState(bFree ? Qt::Checked : Qt::Unchecked);
    table->item(nRow, 2)->setText(low);
    table->item(nRow, 3)->setText(high);
}
void SetBudget(const COptimiseDlg& dialog, int nRuns) {
    Control<QSpinBox>(dialog, "budget")->setValue(nRuns);
}

bool WaitUntilDone(const COptimiseDlg& dialog) {
    return QTest::qWaitFor([&] { return !dialog.IsRunning(); }, 120000);
}

TEST(OptimiseDlg, OffersTheValuesOfTheTubesInUseAndEveryFigure) {
    CCalcParams params = Defaults();
    params.m_nResonators = 3;
    params.m_nHarmonics = 4;
    COptimiseDlg dialog(nullptr, params, {});
    // Length, AM and phase of tubes 1 and 2, then the two beam parameters.
    ASSERT_EQ(dialog.Candidates().size(), 2u * 3u + 2u);
    EXPECT_EQ(RowOf(dialog, EXPLORE_PHASE, 1), 5);
    EXPECT_EQ(RowOf(dialog, EXPLORE_LENGTH, 2), -1);
    EXPECT_EQ(dialog.Objectives().size(), 2u * 4u + 2u);
    EXPECT_EQ(ObjectiveName(dialog.Objectives().front()), "i1-max");
    // The algorithm offered first is the batch program's default.
    EXPECT_EQ(Control<QComboBox>(dialog, "algorithm")->currentText().toStdString(),
              AlgorithmName(COptimiseSettings{}));
    // A phase's default bounds, shown to six digits and left as shown, are one
    // whole period (periodic); typed, the text is what counts.
    auto* table = Control<QTableWidget>(dialog, "table");
    const int phase = RowOf(dialog, EXPLORE_PHASE, 0);
    EXPECT_EQ(table->item(phase, 3)->text(), QString("6.28319"));
    table->item(phase, 0)->setCheckState(Qt::Checked);
    SetBudget(dialog, 10);
    ASSERT_TRUE(dialog.Start());
    dialog.Cancel();
    ASSERT_TRUE(WaitUntilDone(dialog));
    ASSERT_EQ(dialog.Problem().m_variables.size(), 1u);
    EXPECT_EQ(dialog.Problem().m_variables[0].m_dHigh, EXPLORE_TWO_PI);
    EXPECT_TRUE(dialog.Problem().m_variables[0].m_bPeriodic);
    table->item(phase, 3)->setText("6,28319");
    ASSERT_TRUE(dialog.Start());
    dialog.Cancel();
    ASSERT_TRUE(WaitUntilDone(dialog));
    EXPECT_EQ(dialog.Problem().m_variables[0].m_dHigh, 6.28319);
    EXPECT_FALSE(dialog.Problem().m_variables[0].m_bPeriodic);
}

// The item view's own option of a cell, to ask the style where its text goes.
class CCellOption : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::initStyleOption;
};

TEST(OptimiseDlg, EveryNameShowsWholeAndClearOfTheGridInEitherLanguage) {
    CCalcParams params = Defaults();
    params.m_nResonators = 10;
    for (const Language language : {Language::Russian, Language::English}) {
        SetLanguage(language);
        COptimiseDlg dialog(nullptr, params, {});
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        auto* table = Control<QTableWidget>(dialog, "table");
        const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
        CCellOption cells;
        for (int row = 0; row < table->rowCount(); ++row) {
            {
                const QModelIndex index = table->model()->index(row, 0);
                QStyleOptionViewItem option;
                option.initFrom(table->viewport());
                option.rect = table->visualRect(index);
                option.widget = table;
                cells.initStyleOption(&option, index);
                const QRect text = table->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, table);
                SCOPED_TRACE(option.text.toStdString());
                // The delegate shortens a text wider than the cell from the text's
                // start less the margins; a letter's width more keeps it off the
                // grid line, as the dialogs keep their labels off the edits.
                const int room = option.rect.right() + 1 - text.left() - 2 * margin;
                EXPECT_GE(room - option.fontMetrics.horizontalAdvance(option.text),
                          option.fontMetrics.averageCharWidth());
            }
        }
    }
    SetLanguage(Language::Russian);
}

TEST(OptimiseDlg, RefusesWhatCannotRun) {
    COptimiseDlg dialog(nullptr, Defaults(), {});
    struct Case {
        const char* what;
        int row;
        const char* low;
        const char* high;
        const char* message;
    };
    const int am = RowOf(dialog, EXPLORE_MODULATION, 0);
    const int length = RowOf(dialog, EXPLORE_LENGTH, 0);
    const Case cases[] = {
        {"nothing free", -1, "", "", "Не выбрано ни одной свободной величины"},
        {"a bound not a number", length, "1", "x", "границы должны быть числами"},
        {"AM beyond its limit", am, "0", "1.5", "недопустимы"},
        {"low above high", length, "5", "2", "недопустимы"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int row = 0; row < static_cast<int>(dialog.Candidates().size()); ++row) {
            SetFree(dialog, row, false, "0", "1");
        }
        if (c.row >= 0) {
            SetFree(dialog, c.row, true, c.low, c.high);
        }
        QTest::mouseClick(Button(dialog, "start"), Qt::LeftButton);
        EXPECT_FALSE(dialog.IsRunning());
        EXPECT_TRUE(Best(dialog).contains(QString::fromUtf8(c.message))) << Best(dialog).toStdString();
    }
}

TEST(OptimiseDlg, RunsOnTheWorkerShowingTheBestSoFarAndFindsTheBestOfItsHistory) {
    COptimiseDlg dialog(nullptr, Defaults(), {});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const int length = RowOf(dialog, EXPLORE_LENGTH, 0);
    SetFree(dialog, length, true, "1.0", "20.0");
    Control<QComboBox>(dialog, "objective")->setCurrentIndex(0);  // I1/Io, the largest along the tube
    SetBudget(dialog, 40);
    QTest::mouseClick(Button(dialog, "start"), Qt::LeftButton);
    EXPECT_TRUE(dialog.IsRunning());
    EXPECT_FALSE(Button(dialog, "start")->isEnabled());
    EXPECT_TRUE(Button(dialog, "cancel")->isEnabled());
    EXPECT_FALSE(Button(dialog, "apply")->isEnabled());
    ASSERT_TRUE(WaitUntilDone(dialog));

    const COptimiseResult& result = dialog.Result();
    EXPECT_EQ(result.m_nOutcome, EXPLORE_COMPLETE);
    ASSERT_TRUE(dialog.HasBest());
    // The bar is full at the end, also when the search converged early.
    auto* progress = Control<QProgressBar>(dialog, "progress");
    EXPECT_EQ(progress->value(), static_cast<int>(result.m_history.size()));
    EXPECT_EQ(progress->value(), progress->maximum());
    const CEvaluation& best = result.m_history[static_cast<size_t>(result.m_nBest)];
    for (const CEvaluation& evaluation : result.m_history) {
        if (evaluation.m_bFeasible) {
            EXPECT_LE(evaluation.m_dFigure, best.m_dFigure);
        }
        EXPECT_GE(evaluation.m_adValues[0], 1.0);
        EXPECT_LE(evaluation.m_adValues[0], 20.0);
    }
    EXPECT_EQ(dialog.BestParams().m_adLength[0], best.m_adValues[0]);
    // Full bunching of the first harmonic lies inside the box: about 1.16.
    EXPECT_GT(best.m_dFigure, 1.0);
    EXPECT_TRUE(Best(dialog).startsWith("Готово"));
    // "Готово: 30 расчетов. Лучшее: 1.16 (длина, труба 1 = 12.3)."
    EXPECT_EQ(Best(dialog),
              QString("Готово: %1. Лучшее: %2 (длина, труба 1 = %3).")
                  .arg(RunCount(result.m_history.size()),
                       QString::fromStdString(FormatPrintf("%.6g", best.m_dFigure)),
                       QString::fromStdString(FormatPrintf("%.6g", best.m_adValues[0]))));
    EXPECT_TRUE(Button(dialog, "apply")->isEnabled());
    EXPECT_TRUE(Button(dialog, "start")->isEnabled());
}

TEST(OptimiseDlg, CancelKeepsTheBestSoFar) {
    COptimiseDlg dialog(nullptr, Defaults(), {});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    SetFree(dialog, RowOf(dialog, EXPLORE_LENGTH, 0), true, "1", "20");
    SetFree(dialog, RowOf(dialog, EXPLORE_PHASE, 0), true, "0", "6.283185307179586");
    SetFree(dialog, RowOf(dialog, EXPLORE_MODULATION, 0), true, "0.1", "0.9");
    SetBudget(dialog, 100000);
    QTest::mouseClick(Button(dialog, "start"), Qt::LeftButton);
    ASSERT_TRUE(dialog.IsRunning());
    // Live progress: the runs done and the best figure so far.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Control<QProgressBar>(dialog, "progress")->value() >= 5; },
                                60000));
    EXPECT_TRUE(Best(dialog).startsWith("Лучшее: ")) << Best(dialog).toStdString();
    QTest::mouseClick(Button(dialog, "cancel"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntilDone(dialog));
    EXPECT_EQ(dialog.Result().m_nOutcome, EXPLORE_CANCELLED);
    EXPECT_LT(dialog.Result().m_history.size(), 100000u);
    EXPECT_TRUE(dialog.HasBest());
    EXPECT_TRUE(Best(dialog).startsWith("Прервано"));
    // The best values by name, in the sentence's case: abbreviations keep capitals.
    for (const char* name : {"длина, труба 1 = ", "фаза, труба 1 = ", "параметр АМ, труба 1 = "}) {
        EXPECT_TRUE(Best(dialog).contains(QString::fromUtf8(name))) << Best(dialog).toStdString();
    }
    EXPECT_TRUE(dialog.isVisible());
}

TEST(OptimiseDlg, ShowsSixDigitsTakesACommaAndAsksBeforeEscapeLosesTheBest) {
    CCalcInput input;
    input.m_params = Defaults();
    COptimiseDlg dialog(nullptr, input, CCalcOptions{});
    dialog.show();
    QTableWidget* table = Control<QTableWidget>(dialog, "table");
    const int phase = RowOf(dialog, EXPLORE_PHASE, 0);
    EXPECT_EQ(table->item(phase, 3)->text(), QString("6.28319"));
    EXPECT_EQ(table->item(phase, 3)->toolTip(), QString("6.283185307179586"));
    EXPECT_FALSE(Control<QComboBox>(dialog, "algorithm")->itemData(0, Qt::ToolTipRole).toString().isEmpty());
    SetFree(dialog, RowOf(dialog, EXPLORE_LENGTH, 0), true, "1,5", "20");
    SetBudget(dialog, 20);
    ASSERT_TRUE(dialog.Start());
    ASSERT_TRUE(WaitUntilDone(dialog));
    ASSERT_TRUE(dialog.HasBest());
    EXPECT_GE(dialog.BestParams().m_adLength[0], 1.5);
    // The plot's curve: the best so far after each run, rising to the best found.
    const std::vector<double> curve = dialog.BestSoFar();
    ASSERT_EQ(curve.size(), dialog.Result().m_history.size());
    for (size_t i = 1; i < curve.size(); ++i) {
        if (std::isfinite(curve[i - 1])) {
            EXPECT_GE(curve[i], curve[i - 1]) << i;
        }
    }
    EXPECT_EQ(curve.back(),
              dialog.Result().m_history[size_t(dialog.Result().m_nBest)].m_dFigure);
    EXPECT_TRUE(Control<QWidget>(dialog, "curve")->isVisible());
    // Escape asks: Cancel stays, No closes without the set.
    for (const auto button : {QMessageBox::Cancel, QMessageBox::No}) {
        bool asked = false;
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            asked = true;
            box->button(button)->click();
        });
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return asked; }, 5000));
        EXPECT_EQ(dialog.isVisible(), button == QMessageBox::Cancel);
        EXPECT_EQ(dialog.result(), int(QDialog::Rejected));
    }
}

TEST(OptimiseDlg, RunCountTakesTheCaseOfItsNumber) {
    const struct {
        size_t n;
        const char* text;
    } cases[] = {{0, "0 расчетов"},   {1, "1 расчет"},     {2, "2 расчета"},     {4, "4 расчета"},
                 {5, "5 расчетов"},   {11, "11 расчетов"}, {12, "12 расчетов"},  {14, "14 расчетов"},
                 {21, "21 расчет"},   {22, "22 расчета"},  {111, "111 расчетов"}, {3769, "3769 расчетов"},
                 {1001, "1001 расчет"}};
    for (const auto& c : cases) {
        EXPECT_EQ(RunCount(c.n), QString::fromUtf8(c.text)) << c.n;
    }
}

TEST(OptimiseDlg, ApplyPutsTheBestSetIntoTheWindowAndCalculates) {
    auto dlg = std::make_unique<CMainDlg>();
    ASSERT_TRUE(dlg->Create());
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    CCalcParams best{};
    bool bApplied = false;
    WhenModal<COptimiseDlg>([&](COptimiseDlg* dialog) {
        SetFree(*dialog, RowOf(*dialog, EXPLORE_LENGTH, 0), true, "1", "20");
        SetBudget(*dialog, 30);
        if (dialog->Start() && WaitUntilDone(*dialog) && dialog->HasBest()) {
            best = dialog->BestParams();
            bApplied = true;
            QTest::mouseClick(Button(*dialog, "apply"), Qt::LeftButton);
        } else {
            dialog->reject();
        }
    });
    dlg->SendCommand(ID_OPTIMISE);
    ASSERT_TRUE(bApplied);
    ASSERT_TRUE(Inside(dlg).WaitForCalculation());
    EXPECT_EQ(std::memcmp(&dlg->Params(), &best, sizeof best), 0);
    EXPECT_EQ(std::memcmp(&Inside(dlg).ResultsParams(), &best, sizeof best), 0);
    EXPECT_EQ(dlg->Results().m_fZEnd, static_cast<float>(best.m_adLength[0]));
    EXPECT_EQ(qobject_cast<QLabel*>(dlg->GetDlgItem(IDC_STATUS))->text(), QString("Готово"));
}

}  // namespace
