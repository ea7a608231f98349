#include "ui/TubeOpen.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "cli/BatchTube.h"
#include "files/TubeFile.h"
#include "model/BeamLoading.h"
#include "model/TubeDesign.h"
#include "model/NumberText.h"
#include "toolkit/MessageBox.h"

#include <cmath>
#include <utility>

bool IsTubeFileName(const QString& path) {
    return path.endsWith(QStringLiteral(".toml"), Qt::CaseInsensitive);
}

bool ReadTubeForWindow(QWidget* owner, const QString& path, CCalcInput& input,
                       std::string& describe, CTube& opened) {
    CTube tube;
    CTubeFileError error;
    QString refused;
    if (!ReadTubeFile(QFileInfo(path).filesystemFilePath(), tube, &error)) {
        refused = QString::fromStdString(error.m_sMessage);
    }
    if (!refused.isEmpty()) {
        ShowMessageBox(owner,
                       QStringLiteral("Файл «%1» не загружен.\n%2")
                           .arg(QFileInfo(path).fileName(), refused),
                       QStringLiteral("Ошибка"), QMessageBox::Critical);
        return false;
    }
    input = TubeToInput(tube);
    describe = DescribeTube(tube);
    opened = tube;
    return true;
}

std::string DescribeTubeRunRu(const CTube& tube, const CTubeReport& report) {
    if (!report.m_bLoaded)
        return {};
    // A power in the unit its size asks for, and in watts.
    const auto power = [](double watts) {
        if (!std::isfinite(watts))
            return std::string("не определена");
        const double a = std::fabs(watts);
        const auto [unit, name] = a >= 1e6              ? std::pair(1e6, "МВт")
                                  : a >= 1e3            ? std::pair(1e3, "кВт")
                                  : a >= 1.0 || a == 0.0 ? std::pair(1.0, "Вт")
                                  : a >= 1e-3           ? std::pair(1e-3, "мВт")
                                  : a >= 1e-6           ? std::pair(1e-6, "мкВт")
                                                        : std::pair(1e-9, "нВт");
        return FormatPrintf("%.6g %s (%.6g Вт)", watts / unit, name, watts);
    };
    const auto ratio = [](double value) {
        return std::isfinite(value) ? FormatPrintf("%.6g (%.4g %%)", value, 100.0 * value)
                                    : std::string("не определен");
    };
    std::string text = "\nРасчет с напряжениями зазоров от пучка:\n";
    for (size_t k = 0; k < report.m_cavities.size() && k < tube.m_cavities.size(); ++k) {
        const CCavityReport& gap = report.m_cavities[k];
        text += FormatPrintf("Резонатор %zu%s: напряжение зазора %.6g В, фаза %.6g рад, AM %.6g\n",
                             k + 1, tube.m_cavities[k].m_bLoaded ? " (по сопротивлению)" : "",
                             gap.m_dAmplitude, gap.m_dPhase, gap.m_dModulation);
    }
    text += "Мощность пучка = " + power(report.m_dBeamPower) + "\n";
    if (report.m_bDriven) {
        text += "Мощность генератора = " + power(report.m_dDrivePower) + "\n";
        text += "Мощность, взятая входным резонатором = " + power(report.m_dInputPower) + "\n";
    }
    if (report.m_bOutput) {
        text += "Мощность, отданная частицами в выходном зазоре = " + power(report.m_dBeamLoss) +
                "\n";
        text += "Выходная мощность (в нагрузке) = " + power(report.m_dOutputPower) + "\n";
        text += "Потери в стенках выходного резонатора = " + power(report.m_dWallLoss) + "\n";
        text += "КПД электронный = " + ratio(report.m_dElectronicEfficiency) + "\n";
        text += "КПД контура = " + ratio(report.m_dCircuitEfficiency) + "\n";
        text += "КПД полный = " + ratio(report.m_dEfficiency) + "\n";
    }
    if (report.m_bDriven && report.m_bOutput) {
        text += std::isfinite(report.m_dGainDb)
                    ? FormatPrintf("Усиление = %.6g дБ\n", report.m_dGainDb)
                    : std::string("Усиление не определено\n");
    }
    if (report.m_bBroken)
        text += "Частица остановлена или отражена: мощности и КПД не определены\n";
    return text;
}

CTubePanel::CTubePanel(QWidget* owner) : QDialog(owner, Qt::Tool) {
    setObjectName(QStringLiteral("tubePanel"));
    setModal(false);
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_text);
    resize(720, 360);
}

void CTubePanel::ShowTube(const QString& path, const std::string& describe) {
    setWindowTitle(QStringLiteral("Лампа: %1").arg(QFileInfo(path).fileName()));
    SetLines(describe);
    show();
    raise();
}

void CTubePanel::SetLines(const std::string& describe) {
    // One line per quantity, without an empty last line.
    m_text->setPlainText(QString::fromStdString(describe).trimmed());
}

QString CTubePanel::Text() const { return m_text->toPlainText(); }

CTubePanel& CTubePanel::Of(QWidget* owner) {
    if (auto* panel = owner->findChild<CTubePanel*>(QStringLiteral("tubePanel"),
                                                    Qt::FindDirectChildrenOnly))
        return *panel;
    return *new CTubePanel(owner);
}
