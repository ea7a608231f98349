#include "graphs/qt/GraphRangesDlg.h"

#include <string>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "graphs/GraphView.h"
#include "model/NumberText.h"
#include "toolkit/MessageBox.h"
#include "i18n/Translate.h"

namespace {

QString Number(double v) {
    return QString::fromStdString(FormatPrintf("%.6g", v));
}

}  // namespace

CGraphRangesDlg::CGraphRangesDlg(const CGraphRanges& shown, const CGraphRanges& whole,
                                 const QString& valueName, QWidget* parent, const QString& xName,
                                 const QString& xUnit)
    : QDialog(parent), m_whole(whole) {
    setWindowTitle(QString::fromUtf8(Tr("Пределы осей")));
    m_names[0] = xName.isEmpty() ? QString::fromUtf8(Tr("z от")) : xName + QString::fromUtf8(Tr(" от"));
    m_names[1] = xName.isEmpty() ? QString::fromUtf8(Tr("z до")) : xName + QString::fromUtf8(Tr(" до"));
    m_names[2] = valueName + QString::fromUtf8(Tr(" от"));
    m_names[3] = valueName + QString::fromUtf8(Tr(" до"));
    const double values[4] = {shown.m_dXMin, shown.m_dXMax, shown.m_dYMin, shown.m_dYMax};
    const double lo[4] = {whole.m_dXMin, whole.m_dXMin, whole.m_dYMin, whole.m_dYMin};
    const double hi[4] = {whole.m_dXMax, whole.m_dXMax, whole.m_dYMax, whole.m_dYMax};
    auto* form = new QFormLayout;
    for (int k = 0; k < 4; ++k) {
        m_fields[k] = new QLineEdit(Number(values[k]), this);
        m_fields[k]->setObjectName(QStringLiteral("range%1").arg(k));
        m_fields[k]->setToolTip(QString::fromUtf8(Tr("От %1 до %2")).arg(Number(lo[k]), Number(hi[k])) +
                                (k >= 2          ? QString()
                                 : xName.isEmpty() ? QString::fromUtf8(Tr(", отн. ед."))
                                                   : xUnit));
        form->addRow(m_names[k] + ':', m_fields[k]);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* wholeButton =
        buttons->addButton(QString::fromUtf8(Tr("Весь график")), QDialogButtonBox::ResetRole);
    // Enter confirms what was typed, wherever the focus is; the whole graph
    // takes a click or Space.
    wholeButton->setAutoDefault(false);
    connect(wholeButton, &QPushButton::clicked, this, [this] {
        const double w[4] = {m_whole.m_dXMin, m_whole.m_dXMax, m_whole.m_dYMin, m_whole.m_dYMax};
        for (int k = 0; k < 4; ++k) {
            m_fields[k]->setText(Number(w[k]));
        }
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &CGraphRangesDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CGraphRangesDlg::reject);
    form->addRow(buttons);
    setLayout(form);
    // The first range selected, so that typing replaces it.
    m_fields[0]->setFocus();
    m_fields[0]->selectAll();
}

void CGraphRangesDlg::accept() {
    std::string texts[4], names[4];
    for (int k = 0; k < 4; ++k) {
        texts[k] = m_fields[k]->text().toStdString();
        names[k] = m_names[k].toStdString();
    }
    const CRangesEntry entry = ParseRangesEntry(texts, names, m_whole);
    if (!entry.m_bOk) {
        QLineEdit* field = m_fields[entry.m_nField];
        ShowMessageBox(this, QString::fromStdString(entry.m_message), QString::fromUtf8(Tr("Ошибка")),
                       QMessageBox::Warning);
        field->setFocus();
        field->selectAll();
        return;
    }
    m_accepted = entry.m_ranges;
    QDialog::accept();
}
