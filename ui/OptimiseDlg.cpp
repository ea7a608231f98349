#include "ui/OptimiseDlg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QMessageBox>
#include <QPushButton>
#include <QPolygonF>
#include <QPainter>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "model/NumberText.h"
#include "res/Resources.h"
#include "i18n/Translate.h"

namespace {

enum Column : int { COL_NAME = 0, COL_VALUE = 1, COL_LOW = 2, COL_HIGH = 3, COL_COUNT = 4 };

QString VariableTitle(const CExploreVariable& variable) {
    const QString tube = QString::number(variable.m_nColumn + 1);
    switch (variable.m_nKind) {
        case EXPLORE_LENGTH:
            return QString::fromUtf8(Tr("Длина, труба %1")).arg(tube);
        case EXPLORE_MODULATION:
            return QString::fromUtf8(Tr("Параметр АМ, труба %1")).arg(tube);
        case EXPLORE_PHASE:
            return QString::fromUtf8(Tr("Фаза, труба %1")).arg(tube);
        case EXPLORE_PLASMA_FREQ:
            return QString::fromUtf8(Tr("Плазменная частота пучка"));
        case EXPLORE_COULOMB_DECAY:
            return QString::fromUtf8(Tr("Убывание кулоновских сил"));
        case EXPLORE_OUTPUT_MODULATION:
            return QString::fromUtf8(Tr("Параметр АМ выходного зазора"));
        case EXPLORE_OUTPUT_PHASE:
            return QString::fromUtf8(Tr("Фаза выходного зазора"));
    }
    return QString();
}

QString ObjectiveTitle(const CObjective& objective) {
    if (objective.m_nQuantity == OBJECTIVE_EFFICIENCY)
        return QString::fromUtf8(Tr("Электронный КПД выходного зазора"));
    const QString what = objective.m_nQuantity == OBJECTIVE_OUTPUT
                             ? QString::fromUtf8(Tr("Выходной коэффициент"))
                             : QStringLiteral("I%1/Io").arg(objective.m_nHarmonic);
    return objective.m_bMax ? what + QString::fromUtf8(Tr(": наибольшее на последней трубе"))
                            : what + QString::fromUtf8(Tr(": в конце последней трубы"));
}

// A title inside a sentence: only its first letter goes small, so that
// abbreviations ("АМ") keep their capitals.
QString InSentence(const QString& title) {
    return title.isEmpty() ? title : title.left(1).toLower() + title.mid(1);
}

// The shortest text that reads back to the same double.
QString Number(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return QString::fromLatin1(text, static_cast<int>(end - text));
}

// A value as shown: six significant digits ("6.28319" for 2π).  The item
// keeps the exact value, which a bound left as shown stands for, so that the
// default bounds of a phase (0 … 2π) stay one whole period.
QTableWidgetItem* NumberItem(double value) {
    auto* item = new QTableWidgetItem(QString::fromStdString(FormatPrintf("%.6g", value)));
    item->setData(Qt::UserRole, value);
    item->setData(Qt::UserRole + 1, item->text());
    item->setToolTip(Number(value));
    return item;
}

// The value of a bound's item: the exact one while its text is as shown,
// else the text typed (a decimal comma taken for the full stop).
bool ItemValue(const QTableWidgetItem* item, double* value) {
    if (item->text() == item->data(Qt::UserRole + 1).toString()) {
        *value = item->data(Qt::UserRole).toDouble();
        return true;
    }
    return ParseFieldDouble(item->text().toStdString(), value);
}

// What each choice of the algorithm list does.
QString AlgorithmToolTip(GlobalAlgorithm global) {
    switch (global) {
        case GLOBAL_HYBRID:
            return QString::fromUtf8(Tr("Гибрид: DIRECT-L на части расчетов, затем случайная "
                                        "выборка латинским гиперкубом; BOBYQA уточняет восемь "
                                        "лучших наборов, далеких друг от друга, и продолжает от "
                                        "лучшего; оставшиеся расчеты - DIRECT-L вблизи "
                                        "лучшего"));
        case GLOBAL_DIRECT_L:
            return QString::fromUtf8(Tr("DIRECT-L: делит область границ на ячейки и уточняет "
                                        "лучшие, затем BOBYQA уточняет лучший набор; "
                                        "детерминирован"));
        case GLOBAL_CRS2:
            return QString::fromUtf8(Tr("CRS2: случайный поиск по облаку точек с уточнением, "
                                        "затем Subplex уточняет лучший набор"));
        case GLOBAL_MLSL:
            return QString::fromUtf8(Tr("MLSL: локальные поиски BOBYQA из многих "
                                        "квазислучайных начальных точек"));
    }
    return QString();
}

// Whether a bound may be set: the limits of the parameter set, and finite.
bool WithinLimits(const CExploreVariable& variable, double dValue) {
    if (!std::isfinite(dValue)) {
        return false;
    }
    switch (variable.m_nKind) {
        case EXPLORE_MODULATION:
        case EXPLORE_PLASMA_FREQ:
            return dValue >= 0.0 && dValue <= 1.0;
        case EXPLORE_COULOMB_DECAY:
            return dValue >= 0.0 && dValue <= 20.0;
        case EXPLORE_OUTPUT_MODULATION:
            return dValue >= 0.0 && dValue <= 10.0;
        case EXPLORE_LENGTH:
        case EXPLORE_PHASE:
        case EXPLORE_OUTPUT_PHASE:
            return true;
    }
    return false;
}

// The best figure against the runs: a line over the plot's width, the best
// value written at its top right, the run count at its bottom right.
class CBestCurve final : public QWidget {
public:
    explicit CBestCurve(const COptimiseDlg& dialog, QWidget* parent)
        : QWidget(parent), m_dialog(dialog) {
        setMinimumHeight(fontMetrics().height() * 4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().base());
        painter.setPen(palette().mid().color());
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        const std::vector<double> best = m_dialog.BestSoFar();
        double lo = INFINITY, hi = -INFINITY;
        for (const double v : best) {
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        if (best.size() < 2 || !(hi >= lo)) {
            return;
        }
        const QRectF area = QRectF(rect()).adjusted(4, 4, -4, -4);
        const double span = hi > lo ? hi - lo : 1;
        QPolygonF line;
        for (size_t i = 0; i < best.size(); ++i) {
            if (std::isfinite(best[i])) {
                line << QPointF(area.left() + area.width() * double(i) / double(best.size() - 1),
                                area.bottom() - area.height() * (best[i] - lo) / span);
            }
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().highlight().color(), 1.5));
        painter.drawPolyline(line);
        painter.setPen(palette().text().color());
        painter.drawText(area, Qt::AlignRight | Qt::AlignTop,
                         QString::fromStdString(FormatPrintf("%.6g", hi)));
        painter.drawText(area, Qt::AlignRight | Qt::AlignBottom, RunCount(best.size()));
    }

private:
    const COptimiseDlg& m_dialog;
};

constexpr GlobalAlgorithm kGlobals[] = {GLOBAL_HYBRID, GLOBAL_DIRECT_L, GLOBAL_CRS2, GLOBAL_MLSL};
constexpr LocalAlgorithm kLocals[] = {LOCAL_BOBYQA, LOCAL_BOBYQA, LOCAL_SBPLX, LOCAL_BOBYQA};

}  // namespace

COptimiseDlg::COptimiseDlg(QWidget* owner, const CCalcInput& input, const CCalcOptions& options)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_input(input),
      m_options(options) {
    setWindowTitle(QString::fromUtf8(Tr("Оптимизация")));

    // The values the optimiser may free: those of the tubes in use, then the beam's.
    for (int32_t column = 0; column < m_input.m_params.m_nResonators - 1 && column < MAX_DRIFT_TUBES;
         ++column) {
        for (ExploreVariableKind kind : {EXPLORE_LENGTH, EXPLORE_MODULATION, EXPLORE_PHASE}) {
            m_candidates.push_back(DefaultExploreVariable(kind, column));
        }
    }
    m_candidates.push_back(DefaultExploreVariable(EXPLORE_PLASMA_FREQ, -1));
    m_candidates.push_back(DefaultExploreVariable(EXPLORE_COULOMB_DECAY, -1));

    m_table = new QTableWidget(static_cast<int>(m_candidates.size()), COL_COUNT, this);
    m_table->setHorizontalHeaderLabels(
        {QString::fromUtf8(Tr("Свободная величина")), QString::fromUtf8(Tr("Сейчас")), QString::fromUtf8(Tr("От")),
         QString::fromUtf8(Tr("До"))});
    m_table->verticalHeader()->hide();
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    for (int row = 0; row < static_cast<int>(m_candidates.size()); ++row) {
        const CExploreVariable& variable = m_candidates[row];
        auto* name = new QTableWidgetItem(VariableTitle(variable));
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        name->setCheckState(Qt::Unchecked);
        m_table->setItem(row, COL_NAME, name);
        auto* value = NumberItem(GetExploreVariable(m_input.m_params, variable));
        value->setFlags(Qt::ItemIsEnabled);
        m_table->setItem(row, COL_VALUE, value);
        m_table->setItem(row, COL_LOW, NumberItem(variable.m_dLow));
        m_table->setItem(row, COL_HIGH, NumberItem(variable.m_dHigh));
    }
    m_table->resizeColumnsToContents();
    // Fitted to the contents, the longest text would touch the grid line: a
    // letter's width more, as the dialogs keep their labels off the edits.
    for (int column = COL_NAME; column < COL_HIGH; ++column) {
        m_table->setColumnWidth(column, m_table->columnWidth(column) +
                                            m_table->fontMetrics().averageCharWidth());
    }
    m_table->horizontalHeader()->setStretchLastSection(true);

    m_objective = new QComboBox(this);
    for (int32_t n = 1; n <= m_input.m_params.m_nHarmonics; ++n) {
        for (bool bMax : {true, false}) {
            m_objectives.push_back({OBJECTIVE_HARMONIC, n, bMax});
        }
    }
    m_objectives.push_back({OBJECTIVE_OUTPUT, 1, true});
    m_objectives.push_back({OBJECTIVE_OUTPUT, 1, false});
    for (const CObjective& objective : m_objectives) {
        m_objective->addItem(ObjectiveTitle(objective));
    }
    m_algorithm = new QComboBox(this);
    for (size_t i = 0; i < std::size(kGlobals); ++i) {
        COptimiseSettings settings;
        settings.m_nGlobal = kGlobals[i];
        settings.m_nLocal = kLocals[i];
        m_algorithm->addItem(QString::fromStdString(AlgorithmName(settings)));
        m_algorithm->setItemData(static_cast<int>(i), AlgorithmToolTip(kGlobals[i]),
                                 Qt::ToolTipRole);
        if (kGlobals[i] == COptimiseSettings{}.m_nGlobal &&
            kLocals[i] == COptimiseSettings{}.m_nLocal) {
            m_algorithm->setCurrentIndex(static_cast<int>(i));
        }
    }
    m_budget = new QSpinBox(this);
    m_budget->setRange(10, 100000);
    m_budget->setValue(static_cast<int>(COptimiseSettings{}.m_nEvaluations));

    auto* form = new QFormLayout;
    form->addRow(QString::fromUtf8(Tr("Наибольшим сделать:")), m_objective);
    form->addRow(QString::fromUtf8(Tr("Алгоритм:")), m_algorithm);
    form->addRow(QString::fromUtf8(Tr("Число расчетов:")), m_budget);

    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_best = new QLabel(QString::fromUtf8(Tr("Выберите свободные величины и нажмите «Начать».")), this);
    m_best->setWordWrap(true);

    m_start = new QPushButton(QString::fromUtf8(Tr("&Начать")), this);
    m_cancel = new QPushButton(QString::fromUtf8(Tr("&Прервать")), this);
    m_apply = new QPushButton(QString::fromUtf8(Tr("П&рименить")), this);
    m_close = new QPushButton(QString::fromUtf8(Tr("&Закрыть")), this);
    m_start->setDefault(true);
    connect(m_start, &QPushButton::clicked, this, [this] { Start(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Cancel(); });
    connect(m_apply, &QPushButton::clicked, this, [this] {
        if (HasBest() && !IsRunning()) {
            accept();
        }
    });
    connect(m_close, &QPushButton::clicked, this, [this] { reject(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {m_start, m_cancel, m_apply, m_close}) {
        buttons->addWidget(button);
    }

    const std::pair<QWidget*, const char*> names[] = {
        {m_table, "table"},   {m_objective, "objective"}, {m_algorithm, "algorithm"},
        {m_budget, "budget"}, {m_progress, "progress"},   {m_best, "best"},
        {m_start, "start"},   {m_cancel, "cancel"},       {m_apply, "apply"},
        {m_close, "close"},
    };
    for (const auto& [widget, name] : names) {
        widget->setObjectName(QString::fromLatin1(name));
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addLayout(form);
    layout->addWidget(m_progress);
    m_curve = new CBestCurve(*this, this);
    m_curve->setObjectName(QStringLiteral("curve"));
    m_curve->setToolTip(QString::fromUtf8(Tr("Лучшее значение в зависимости от числа расчетов")));
    layout->addWidget(m_curve);
    layout->addWidget(m_best);
    layout->addLayout(buttons);
    UpdateButtons();
}

COptimiseDlg::~COptimiseDlg() = default;

bool COptimiseDlg::MakeProblem(CExploreProblem& problem, std::string& error) const {
    problem = CExploreProblem{};
    problem.m_base = m_input.m_params;
    problem.m_settings = m_input.m_settings;
    problem.m_objective = m_objectives[static_cast<size_t>(m_objective->currentIndex())];
    for (int row = 0; row < static_cast<int>(m_candidates.size()); ++row) {
        if (m_table->item(row, COL_NAME)->checkState() != Qt::Checked) {
            continue;
        }
        CExploreVariable variable = m_candidates[row];
        double dLow = 0.0;
        double dHigh = 0.0;
        const std::string low = m_table->item(row, COL_LOW)->text().toStdString();
        const std::string high = m_table->item(row, COL_HIGH)->text().toStdString();
        const std::string name = VariableTitle(variable).toStdString();
        if (!ItemValue(m_table->item(row, COL_LOW), &dLow) ||
            !ItemValue(m_table->item(row, COL_HIGH), &dHigh)) {
            error = name + Tr(": границы должны быть числами");
            return false;
        }
        if (!WithinLimits(variable, dLow) || !WithinLimits(variable, dHigh) || dLow > dHigh) {
            error = name + FormatPrintf(Tr(": границы %s … %s недопустимы"), low.c_str(), high.c_str());
            return false;
        }
        variable.m_dLow = dLow;
        variable.m_dHigh = dHigh;
        variable.m_bPeriodic = variable.m_nKind == EXPLORE_PHASE && dHigh - dLow == EXPLORE_TWO_PI;
        problem.m_variables.push_back(variable);
    }
    if (problem.m_variables.empty()) {
        error = Tr("Не выбрано ни одной свободной величины");
        return false;
    }
    return CheckExploreProblem(problem, error);
}

bool COptimiseDlg::Start() {
    if (IsRunning()) {
        return false;
    }
    std::string error;
    if (!MakeProblem(m_problem, error)) {
        m_best->setText(QString::fromStdString(error));
        return false;
    }
    const int index = m_algorithm->currentIndex();
    m_settings = COptimiseSettings{};
    m_settings.m_nGlobal = kGlobals[index];
    m_settings.m_nLocal = kLocals[index];
    m_settings.m_nEvaluations = m_budget->value();
    m_result = COptimiseResult{};
    m_best->setText(QString::fromUtf8(Tr("Расчет…")));
    auto pending = std::make_shared<COptimiseResult>();
    m_run.Start(
        [this, pending](IProgressSink& progress, const std::atomic<bool>& cancel) {
            CExploreOptions options;
            options.m_nThreads = m_options.m_nThreads;
            options.m_pbCancel = &cancel;
            progress.SetRange(0, static_cast<int32_t>(m_settings.m_nEvaluations));
            progress.SetPos(0);
            *pending = RunOptimisation(
                m_problem, m_settings, options,
                [&progress](int64_t nDone, int64_t nBudget, const CEvaluation&, double dBest) {
                    progress.SetPos(static_cast<int32_t>(nDone));
                    const std::string best = std::isfinite(dBest)
                                                 ? FormatPrintf("%.6g", dBest)
                                                 : std::string(Tr("нет допустимого набора"));
                    progress.SetStatusText(FormatPrintf(Tr("Лучшее: %s (расчет %lld из %lld)"),
                                                        best.c_str(), static_cast<long long>(nDone),
                                                        static_cast<long long>(nBudget)));
                });
        },
        [this, pending] {
            m_result = std::move(*pending);
            OnFinished();
        });
    UpdateButtons();
    return true;
}

void COptimiseDlg::Cancel() {
    m_run.Cancel();
}

void COptimiseDlg::OnFinished() {
    m_bBestSettled = !HasBest();
    m_progress->setFormat(QStringLiteral("%p%"));
    if (m_result.m_nOutcome == EXPLORE_COMPLETE) {
        // A search that converged before its budget is done all the same.
        const int nRuns = static_cast<int>(m_result.m_history.size());
        m_progress->setRange(0, std::max(nRuns, 1));
        m_progress->setValue(nRuns);
    }
    const QString head = m_result.m_nOutcome == EXPLORE_COMPLETE ? QString::fromUtf8(Tr("Готово"))
                                                                 : QString::fromUtf8(Tr("Прервано"));
    QString text = head + QStringLiteral(": ") + RunCount(m_result.m_history.size()) +
                   QStringLiteral(". ");
    if (HasBest()) {
        const CEvaluation& best = m_result.m_history[static_cast<size_t>(m_result.m_nBest)];
        // The values after the figure in brackets, each "name = value" (the
        // names hold commas, so semicolons part them), which needs no case.
        text += QString::fromUtf8(Tr("Лучшее: %1 (")).arg(QString::fromStdString(
            FormatPrintf("%.6g", best.m_dFigure)));
        QStringList values;
        for (size_t i = 0; i < m_problem.m_variables.size(); ++i) {
            values.push_back(InSentence(VariableTitle(m_problem.m_variables[i])) + " = " +
                             QString::fromStdString(FormatPrintf("%.6g", best.m_adValues[i])));
        }
        text += values.join(QStringLiteral("; ")) + QStringLiteral(").");
    } else {
        text += QString::fromUtf8(Tr("Допустимого набора не найдено."));
    }
    m_best->setText(text);
    m_curve->update();
    UpdateButtons();
    if (m_bCloseAfterRun) {
        QDialog::reject();
    }
}

std::vector<double> COptimiseDlg::BestSoFar() const {
    std::vector<double> best;
    best.reserve(m_result.m_history.size());
    double so = NAN;
    for (const CEvaluation& e : m_result.m_history) {
        if (e.m_bFeasible && std::isfinite(e.m_dFigure) && !(e.m_dFigure <= so)) {
            so = e.m_dFigure;
        }
        best.push_back(so);
    }
    return best;
}

void COptimiseDlg::UpdateButtons() {
    const bool bRunning = IsRunning();
    m_start->setEnabled(!bRunning);
    m_cancel->setEnabled(bRunning);
    m_apply->setEnabled(!bRunning && HasBest());
    m_table->setEnabled(!bRunning);
    m_objective->setEnabled(!bRunning);
    m_algorithm->setEnabled(!bRunning);
    m_budget->setEnabled(!bRunning);
    if (bRunning) {
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
    }
}

void COptimiseDlg::SetRange(int32_t nLow, int32_t nHigh) {
    m_progress->setRange(nLow, nHigh);
    m_progress->setFormat(QStringLiteral("%p%"));
    m_runClock.start();
}

void COptimiseDlg::SetPos(int32_t nPos) {
    m_progress->setValue(nPos);
    // The time left at the pace so far, once there is a pace to go by.
    const int done = nPos - m_progress->minimum();
    const int left = m_progress->maximum() - nPos;
    if (m_runClock.isValid() && done > 0 && left > 0 && m_runClock.elapsed() >= 1000) {
        const qint64 seconds = (m_runClock.elapsed() * left / done + 999) / 1000;
        m_progress->setFormat(seconds >= 120 ? QString::fromUtf8(Tr("%p% — осталось около %1 мин"))
                                                   .arg((seconds + 30) / 60)
                                             : QString::fromUtf8(Tr("%p% — осталось около %1 с"))
                                                   .arg(seconds));
    } else if (left <= 0) {
        m_progress->setFormat(QStringLiteral("%p%"));
    }
}

void COptimiseDlg::SetStatusText(std::string_view textUtf8) {
    // The run's own texts (model/Calculation.h) in the program's language.
    m_best->setText(QString::fromUtf8(Tr(std::string(textUtf8).c_str())));
}

void COptimiseDlg::reject() {
    if (IsRunning()) {
        m_bCloseAfterRun = true;
        Cancel();
        return;
    }
    // Escape or the close box with a best set not yet applied: asked, so that
    // a search is not lost by a key.
    if (HasBest() && !m_bBestSettled) {
        const auto answer = QMessageBox::question(
            this, windowTitle(),
            QString::fromUtf8(Tr("Применить лучший найденный набор к окну?")),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer == QMessageBox::Cancel) {
            return;
        }
        m_bBestSettled = true;
        if (answer == QMessageBox::Yes) {
            accept();
            return;
        }
    }
    QDialog::reject();
}

QString RunCount(size_t nRuns) {
    const auto n = static_cast<long long>(nRuns);
    return QString::fromStdString(
        FormatPrintf(TrN("%lld расчет", "%lld расчета", "%lld расчетов", n), n));
}

std::map<QString, std::pair<double, double>> COptimiseDlg::Bounds() const {
    std::map<QString, std::pair<double, double>> bounds;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        double low = 0, high = 0;
        if (ItemValue(m_table->item(row, COL_LOW), &low) &&
            ItemValue(m_table->item(row, COL_HIGH), &high))
            bounds[m_table->item(row, COL_NAME)->text()] = {low, high};
    }
    return bounds;
}

void COptimiseDlg::SetBounds(const std::map<QString, std::pair<double, double>>& bounds) {
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const auto found = bounds.find(m_table->item(row, COL_NAME)->text());
        if (found == bounds.end() || !std::isfinite(found->second.first) ||
            !std::isfinite(found->second.second))
            continue;
        m_table->setItem(row, COL_LOW, NumberItem(found->second.first));
        m_table->setItem(row, COL_HIGH, NumberItem(found->second.second));
    }
}
