// The main window with a tube opened from a file: the title and the panel
// "Лампа", the axes in SI units, and the frequency response of a tube whose
// cavities are given by their impedance, swept on the worker thread.

#include <cmath>
#include <utility>

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "model/NumberText.h"
#include "res/Resources.h"
#include "toolkit/MessageBox.h"
#include "ui/MainDlg.h"
#include "ui/TubeOpen.h"
#include "i18n/Translate.h"

namespace {

constexpr const char* kSIUnavailable =
    TrNoop("Оси в единицах СИ есть только у лампы, открытой из файла .toml: "
           "набор параметров .lwf задан в относительных единицах");
constexpr const char* kResponseUnavailable =
    TrNoop("Частотная характеристика есть у лампы из файла .toml, у которой входной "
           "резонатор задан сопротивлением и возбуждается генератором (drive_power), "
           "а выходной (output) отдает мощность в нагрузку");

}  // namespace

bool CMainDlg::CanShowResponse() const {
    const CShownTube* tube = ResultsTube();
    return tube != nullptr && HasFrequencyResponse(tube->m_tube);
}

void CMainDlg::UpdateTubeCommands() {
    const bool bTube = ResultsTube() != nullptr;
    const bool bResponse = CanShowResponse();
    QAction* si = m_commands.Action(ID_VIEW_SI);
    si->setEnabled(bTube);
    si->setChecked(bTube && m_bViewSI);
    si->setToolTip(bTube ? QString::fromUtf8(Tr("z в метрах, токи в амперах"))
                         : QString::fromUtf8(Tr(kSIUnavailable)));
    const CGraphKindDef* response = FindGraphCommand(ID_GRAPH_FREQUENCY);
    QAction* kind = m_commands.Action(ID_GRAPH_FREQUENCY);
    kind->setEnabled(bResponse);
    kind->setToolTip(bResponse ? QString::fromUtf8(Tr(response->m_command.m_szToolTip))
                               : QString::fromUtf8(Tr(kResponseUnavailable)));
    QAction* range = m_commands.Action(ID_FREQUENCY_RANGE);
    range->setEnabled(bResponse && !IsCalculating());
    range->setToolTip(bResponse ? QString::fromUtf8(Tr("Частоты и число точек частотной характеристики"))
                                : QString::fromUtf8(Tr(kResponseUnavailable)));
}

void CMainDlg::SetSIView(bool bSI) {
    m_bViewSI = bSI;
    ShowGraph();
}

void CMainDlg::ShowResultsTube() {
    const CShownTube* tube = ResultsTube();
    QString title = QString::fromUtf8(Tr(g_tplMainDlg.m_szCaption));
    if (tube != nullptr)
        title += QStringLiteral(" — ") + QFileInfo(tube->m_path).fileName();
    setWindowTitle(title);
    auto* panel = findChild<CTubePanel*>(QStringLiteral("tubePanel"), Qt::FindDirectChildrenOnly);
    if (tube == nullptr) {
        if (panel != nullptr)
            panel->hide();
        m_pPanelTube = nullptr;
        return;
    }
    // The derived quantities, then what the run of the tube gave.
    const std::string lines = tube->m_describe + DescribeTubeRunRu(tube->m_tube, ResultsReport());
    if (tube != m_pPanelTube || panel == nullptr) {
        CTubePanel::Of(this).ShowTube(tube->m_path, lines);
        m_pPanelTube = tube;
    } else {
        panel->SetLines(lines);
    }
}

void CMainDlg::ResponseRange(double* fLow, double* fHigh, int32_t* nPoints) const {
    *fLow = *fHigh = 0;
    *nPoints = DEFAULT_RESPONSE_POINTS;
    if (m_pUserRangeTube != nullptr && m_pUserRangeTube == m_resultsTube.m_pTube) {
        *fLow = m_dUserLow;
        *fHigh = m_dUserHigh;
        *nPoints = m_nUserPoints;
    } else if (const CShownTube* tube = ResultsTube()) {
        DefaultResponseRange(tube->m_tube, fLow, fHigh);
    }
}

bool CMainDlg::SetResponseRange(double fLow, double fHigh, int32_t nPoints) {
    if (!CanShowResponse() || !(fLow > 0) || !(fHigh > fLow) || !std::isfinite(fHigh) ||
        nPoints < 2 || nPoints > MAX_RESPONSE_POINTS)
        return false;
    m_pUserRangeTube = m_resultsTube.m_pTube;
    m_dUserLow = fLow;
    m_dUserHigh = fHigh;
    m_nUserPoints = nPoints;
    m_graphKind = GRAPH_FREQUENCY;
    ShowGraph();
    SweepIfNeeded();
    return true;
}

void CMainDlg::SweepIfNeeded() {
    if (!FindGraphKind(m_graphKind)->m_bResponse || !CanShowResponse() || IsCalculating())
        return;
    double low = 0, high = 0;
    int32_t points = 0;
    ResponseRange(&low, &high, &points);
    if (m_pResponseTube == m_resultsTube.m_pTube && low == m_dResponseLow &&
        high == m_dResponseHigh && points == m_nResponsePoints)
        return;  // the response shown is that of this tube and range
    StartSweep();
}

void CMainDlg::StartSweep() {
    m_pSweepTube = m_resultsTube.m_pTube;
    ResponseRange(&m_dSweepLow, &m_dSweepHigh, &m_nSweepPoints);
    m_nextResponse.clear();
    m_bSweepOk = false;
    OpenProgressWindow();
    SetBusy(true);
    // Every point is a whole run of the tube; the points share the threads.
    m_run.Start(
        [this, tube = m_pSweepTube, low = m_dSweepLow, high = m_dSweepHigh,
         points = m_nSweepPoints, threads = m_calcOptions.m_nThreads](
            IProgressSink& progress, const std::atomic<bool>& cancel) {
            m_bSweepOk = SweepFrequency(tube->m_tube, low, high, points, threads, m_nextResponse,
                                        &cancel, &progress);
        },
        [this] { OnSweepFinished(); });
}

void CMainDlg::OnSweepFinished() {
    CloseProgressWindow();
    SetBusy(false);
    if (m_run.IsCancelRequested()) {
        // The response shown before (if any) stays.
        SetStatusText(STATUS_CANCELLED);
    } else if (!m_bSweepOk) {
        SetStatusText(STATUS_OUT_OF_MEMORY);
    } else {
        m_response = std::move(m_nextResponse);
        m_pResponseTube = m_pSweepTube;
        m_dResponseLow = m_dSweepLow;
        m_dResponseHigh = m_dSweepHigh;
        m_nResponsePoints = m_nSweepPoints;
        m_responseFigures = AnalyseResponse(m_response);
        m_adResponseFrequency.clear();
        m_adResponseGain.clear();
        m_adResponsePower.clear();
        for (const CFrequencyPoint& point : m_response) {
            m_adResponseFrequency.push_back(point.m_dFrequency);
            m_adResponseGain.push_back(point.m_dGainDb);
            m_adResponsePower.push_back(point.m_dOutputPower);
        }
        ShowGraph();
        const CResponseFigures& f = m_responseFigures;
        SetStatusText(
            std::string(STATUS_DONE) +
            (f.m_bValid ? FormatPrintf(Tr("; K = %.2f дБ при %.6g МГц, полоса −1 дБ %.4g МГц%s"),
                                       f.m_dPeakGainDb, f.m_dPeakFrequency / 1e6,
                                       f.m_dBandwidth / 1e6, f.m_bBandOpen ? Tr(" (не менее)") : "")
                        : std::string(Tr("; усиление не определено"))));
    }
    m_nextResponse.clear();
    m_pSweepTube = nullptr;
    if (m_nQuitAfterRun != 0) {
        const int code = m_nQuitAfterRun;
        m_nQuitAfterRun = 0;
        emit QuitRequested(code);
    }
}

void CMainDlg::OnFrequencyRange() {
    if (IsCalculating() || !CanShowResponse())
        return;
    double low = 0, high = 0;
    int32_t points = 0;
    ResponseRange(&low, &high, &points);
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("frequencyRange"));
    dialog.setWindowTitle(QString::fromUtf8(Tr("Диапазон частот")));
    auto* form = new QFormLayout(&dialog);
    QLineEdit* edits[3] = {new QLineEdit(QString::fromStdString(FormatPrintf("%.10g", low / 1e6))),
                           new QLineEdit(QString::fromStdString(FormatPrintf("%.10g", high / 1e6))),
                           new QLineEdit(QString::number(points))};
    const char* labels[3] = {TrNoop("Частота &от, МГц:"), TrNoop("Частота &до, МГц:"),
                             TrNoop("&Точек:")};
    for (int k = 0; k < 3; ++k) {
        edits[k]->setObjectName(QStringLiteral("edit%1").arg(k));
        form->addRow(QString::fromUtf8(Tr(labels[k])), edits[k]);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8(Tr("Отмена")));
    form->addRow(buttons);
    // OK checks the three fields in order; a wrong one is named and gets the focus.
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        double values[3] = {};
        for (int k = 0; k < 3; ++k) {
            if (!ParseFieldDouble(edits[k]->text().toStdString(), &values[k]) ||
                !std::isfinite(values[k])) {
                ShowMessageBox(&dialog, QString::fromUtf8(Tr("Введите число")),
                               QString::fromUtf8(Tr("Ошибка ввода...")), QMessageBox::NoIcon);
                edits[k]->setFocus();
                return;
            }
        }
        QString wrong;
        int field = -1;
        if (!(values[0] > 0)) {
            wrong = QString::fromUtf8(Tr("Частота должна быть больше 0"));
            field = 0;
        } else if (!(values[1] > values[0])) {
            wrong = QString::fromUtf8(Tr("Верхняя частота должна быть больше нижней"));
            field = 1;
        } else if (values[2] != std::floor(values[2]) || values[2] < 2 ||
                   values[2] > MAX_RESPONSE_POINTS) {
            wrong = QString::fromUtf8(Tr("Число точек: целое от 2 до %1")).arg(MAX_RESPONSE_POINTS);
            field = 2;
        }
        if (field >= 0) {
            ShowMessageBox(&dialog, wrong, QString::fromUtf8(Tr("Ошибка ввода...")), QMessageBox::NoIcon);
            edits[field]->setFocus();
            return;
        }
        low = values[0] * 1e6;
        high = values[1] * 1e6;
        points = int32_t(values[2]);
        dialog.accept();
    });
    if (dialog.exec() == QDialog::Accepted)
        SetResponseRange(low, high, points);
}
