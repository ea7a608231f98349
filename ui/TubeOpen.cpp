#include "ui/TubeOpen.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "cli/BatchTube.h"
#include "files/TubeFile.h"
#include "model/BeamLoading.h"
#include "model/TubeDesign.h"
#include "toolkit/MessageBox.h"
#include "i18n/Translate.h"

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
                       QString::fromUtf8(Tr("Файл «%1» не загружен.\n%2"))
                           .arg(QFileInfo(path).fileName(), refused),
                       QString::fromUtf8(Tr("Ошибка")), QMessageBox::Critical);
        return false;
    }
    input = TubeToInput(tube);
    describe = DescribeTube(tube);
    opened = tube;
    return true;
}

std::string DescribeTubeRunRu(const CTube& tube, const CTubeReport& report) {
    (void)tube;
    if (!report.m_bLoaded)
        return {};
    // The lines the batch program prints after a run of the same tube.
    return Tr("\nРасчет с напряжениями зазоров от пучка:\n") + FormatLoadedSummary(report);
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
    setWindowTitle(QString::fromUtf8(Tr("Лампа: %1")).arg(QFileInfo(path).fileName()));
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
