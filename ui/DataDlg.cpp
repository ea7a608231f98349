#include "ui/DataDlg.h"

#include <QEvent>
#include <QLineEdit>

#include "model/NumberText.h"
#include "model/ParamFields.h"
#include "res/ParamControls.h"
#include "res/Resources.h"
#include "toolkit/MessageBox.h"
#include "toolkit/UpDown.h"
#include "i18n/Translate.h"

namespace {

const char* const kInputErrorCaption = TrNoop("Ошибка ввода...");

// The text of a real read from its edit: as much as the platform's 32-character
// buffer holds, terminator included.
constexpr int kMaxRealText = 31;

// The unit a field's tooltip names; null for the numbers without one.
const char* FieldUnit(ParamField field) {
    switch (field) {
        case ParamField::Length:
            return TrNoop("отн. ед. z");
        case ParamField::Phase:
            return TrNoop("рад");
        case ParamField::CoulombDecay:
            return TrNoop("1/отн. ед. z");
        default:
            return nullptr;
    }
}

// What an edit's tooltip says: the field (with its tube), what it takes and its unit.
QString FieldToolTip(const CParamFieldInfo& info, int nColumn) {
    std::string text = ParamFieldNameRu(info.m_field, nColumn) + ": ";
    switch (info.m_kind) {
        case ParamKind::Count:
            text += FormatPrintf(Tr("целое от %g до %g"), info.m_dMin, info.m_dMax);
            break;
        case ParamKind::Real:
            text += FormatPrintf(Tr("от %g до %g"), info.m_dMin, info.m_dMax);
            break;
        case ParamKind::Finite:
            text += Tr("любое число");
            break;
    }
    if (const char* unit = FieldUnit(info.m_field)) {
        text += std::string(", ") + Tr(unit);
    }
    return QString::fromStdString(text);
}

}  // namespace

CDataDlg::CDataDlg(QWidget* owner) : CTemplateDialog(g_tplDataDlg, owner) {
    if (auto* edit = Edit(IDC_RESONATORS)) {
        // Typing and stepping the up-down control both change the text.
        connect(edit, &QLineEdit::textChanged, this, [this] { UpdateTubeColumns(); });
    }
    for (QWidget* control : Items().InOrder()) {
        if (qobject_cast<QLineEdit*>(control) != nullptr) {
            control->installEventFilter(this);
        }
    }
    for (const CParamFieldInfo& info : ParamFields()) {
        const int nColumns = info.m_bPerTube ? MAX_DRIFT_TUBES : 1;
        for (int k = 0; k < nColumns; ++k) {
            if (QLineEdit* edit = Edit(ParamControlId(info.m_field) + k)) {
                edit->setToolTip(FieldToolTip(info, info.m_bPerTube ? k : -1));
            }
        }
    }
    // The English labels are longer than the template's Russian ones.
    if (const int wider = FitGroupLabels(Items()); wider > 0) {
        setFixedSize(width() + wider, height());
    }
}

bool CDataDlg::eventFilter(QObject* watched, QEvent* event) {
    // Tab selects an edit's whole text and scrolls it to the end; once the
    // focus moves on, the beginning of a long number is what the user reads.
    if (event->type() == QEvent::FocusOut) {
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
            edit->setCursorPosition(0);
        }
    }
    return CTemplateDialog::eventFilter(watched, event);
}

void CDataDlg::Bind(CCalcParams& params) {
    m_pParams = &params;
}

int CDataDlg::DoModal() {
    OnInitDialog();
    return CTemplateDialog::DoModal();
}

QLineEdit* CDataDlg::Edit(int32_t nCtlId) const {
    return Items().ItemAs<QLineEdit>(nCtlId);
}

void CDataDlg::OnInitDialog() {
    for (int i = 0; i < MAX_DRIFT_TUBES; ++i) {
        m_ahLengthEdit[i] = Edit(IDC_LENGTH_FIRST + i);
        m_ahModulationEdit[i] = Edit(IDC_MODULATION_FIRST + i);
        m_ahPhaseEdit[i] = Edit(IDC_PHASE_FIRST + i);
    }
    // Filling edit IDC_RESONATORS already runs UpdateTubeColumns; without the
    // up-down control it closes every column until the end of this set-up.
    m_hSpin = nullptr;
    (void)ExchangeData(false);

    const std::vector<CExchangeEntry> entries = ExchangeTable();
    m_adOpenValues.assign(entries.size(), 0.0);
    for (size_t e = 0; e < entries.size(); ++e) {
        m_adOpenValues[e] = entries[e].m_pnField ? *entries[e].m_pnField : *entries[e].m_pdField;
    }
    m_bOpened = true;

    m_hSpin = Items().ItemAs<CUpDown>(IDC_RESONATORS_SPIN);
    if (m_hSpin) {
        const CParamFieldInfo& resonators = ParamFieldInfo(ParamField::Resonators);
        m_hSpin->SetRange(int32_t(resonators.m_dMin), int32_t(resonators.m_dMax));
    }
    UpdateTubeColumns();
    if (QWidget* first = GetDlgItem(IDC_PARTICLES)) {
        first->setFocus(Qt::OtherFocusReason);
    }
}

int32_t* CDataDlg::BoundCount(ParamField field) const {
    return m_pParams ? CountField(*m_pParams, field) : nullptr;
}

double* CDataDlg::BoundReal(ParamField field, int nColumn) const {
    return m_pParams ? RealField(*m_pParams, field, nColumn) : nullptr;
}

std::vector<CDataDlg::CExchangeEntry> CDataDlg::ExchangeTable() const {
    // The fields' table gives the order, the controls and the ranges; lengths
    // and phases are only converted (a typed number is always finite).
    std::vector<CExchangeEntry> entries;
    for (const CParamFieldInfo* info : ParamFieldsInExchangeOrder()) {
        const int nColumns = info->m_bPerTube ? MAX_DRIFT_TUBES : 1;
        for (int k = 0; k < nColumns; ++k) {
            const bool bCount = info->m_kind == ParamKind::Count;
            entries.push_back({ParamControlId(info->m_field) + k,
                               bCount ? BoundCount(info->m_field) : nullptr,
                               bCount ? nullptr : BoundReal(info->m_field, k),
                               info->m_kind != ParamKind::Finite, info->m_dMin, info->m_dMax});
        }
    }
    return entries;
}

bool CDataDlg::ExchangeData(bool bSave, int32_t nCtlId) {
    Q_ASSERT(m_pParams != nullptr);
    for (const CExchangeEntry& entry : ExchangeTable()) {
        if (nCtlId != -1 && entry.m_nCtlId != nCtlId) {
            continue;
        }
        const bool bOk = entry.m_pnField
                             ? ExchangeInt(entry.m_nCtlId, *entry.m_pnField, bSave,
                                           entry.m_bValidate, static_cast<int32_t>(entry.m_dMin),
                                           static_cast<int32_t>(entry.m_dMax))
                             : ExchangeDouble(entry.m_nCtlId, *entry.m_pdField, bSave,
                                              entry.m_bValidate, entry.m_dMin, entry.m_dMax, 15);
        if (!bOk) {
            return false;
        }
    }
    return true;
}

bool CDataDlg::ExchangeInt(int32_t nCtlId, int32_t& nField, bool bSave, bool bValidate,
                           int32_t nMin, int32_t nMax) {
    QLineEdit* edit = Edit(nCtlId);
    if (!edit) {
        OnExchangeError(nCtlId);
        return false;
    }
    if (!bSave) {
        edit->setText(QString::number(nField));
        edit->setCursorPosition(0);  // shows the number from its first character
        return true;
    }
    const QByteArray text = edit->text().toUtf8();
    int32_t nValue = 0;
    const bool bNumber = ParseInt(std::string_view(text.constData(), text.size()), &nValue);
    // Stored before any check, 0 for a text that is not a number.
    nField = bNumber ? nValue : 0;
    if (!bNumber) {
        OnExchangeError(nCtlId);
        return false;
    }
    if (bValidate && (nField < nMin || nField > nMax)) {
        OnRangeError(nCtlId, nField, nMin, nMax, true);
        return false;
    }
    return true;
}

bool CDataDlg::ExchangeDouble(int32_t nCtlId, double& dField, bool bSave, bool bValidate,
                              double dMin, double dMax, int nPrecision) {
    QLineEdit* edit = Edit(nCtlId);
    if (!edit) {
        OnExchangeError(nCtlId);
        return false;
    }
    if (!bSave) {
        edit->setText(QString::fromStdString(FormatPrintf("%.*g", nPrecision, dField)));
        edit->setCursorPosition(0);  // a long number shows its beginning
        return true;
    }
    const QByteArray text = edit->text().left(kMaxRealText).toUtf8();
    double dValue = 0.0;
    // A decimal comma is taken for the full stop here ("0,5"); files and the
    // batch program keep the strict form.
    if (!ParseFieldDouble(std::string_view(text.constData(), text.size()), &dValue)) {
        OnExchangeError(nCtlId);
        return false;
    }
    dField = dValue;
    if (bValidate && (dField < dMin || dField > dMax)) {
        OnRangeError(nCtlId, dField, dMin, dMax, false);
        return false;
    }
    return true;
}

void CDataDlg::OnExchangeError(int32_t nCtlId) {
    ShowMessageBox(this, QString::fromUtf8(Tr("Значение должно быть введено...")), FieldOfControl(nCtlId),
                   QString::fromUtf8(Tr(kInputErrorCaption)), QMessageBox::NoIcon);
    ReturnToControl(nCtlId);
}

void CDataDlg::OnRangeError(int32_t nCtlId, double dValue, double dMin, double dMax,
                            bool bInteger) {
    const std::string text =
        bInteger
            ? FormatPrintf(Tr("Значение %d находится вне диапазона [%d..%d]"), static_cast<int>(dValue),
                           static_cast<int>(dMin), static_cast<int>(dMax))
            : FormatPrintf(Tr("Значение %5.2lf находится вне диапазона [%5.2lf..%5.2lf]"), dValue, dMin,
                           dMax);
    ShowMessageBox(this, QString::fromStdString(text), FieldOfControl(nCtlId),
                   QString::fromUtf8(Tr(kInputErrorCaption)), QMessageBox::NoIcon);
    ReturnToControl(nCtlId);
}

QString CDataDlg::FieldOfControl(int32_t nCtlId) const {
    for (const CParamFieldInfo& info : ParamFields()) {
        const int32_t nFirst = ParamControlId(info.m_field);
        const int nColumns = info.m_bPerTube ? MAX_DRIFT_TUBES : 1;
        if (nCtlId >= nFirst && nCtlId < nFirst + nColumns) {
            const int nColumn = info.m_bPerTube ? nCtlId - nFirst : -1;
            return QString::fromUtf8(Tr("Поле «%1»"))
                .arg(QString::fromStdString(ParamFieldNameRu(info.m_field, nColumn)));
        }
    }
    return QString();
}

void CDataDlg::ReturnToControl(int32_t nCtlId) {
    QWidget* control = GetDlgItem(nCtlId);
    if (control == nullptr) {
        return;
    }
    control->setFocus(Qt::OtherFocusReason);
    // The refused text selected, so that typing replaces it.
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->selectAll();
    }
}

void CDataDlg::UpdateTubeColumns() {
    // The up-down control reads the edit's number when it is a whole number
    // within 2 … 10 and else keeps its last valid position.
    const int32_t nResonators = m_hSpin ? m_hSpin->GetPos() : 0;
    for (int i = 0; i < MAX_DRIFT_TUBES; ++i) {
        const bool bOpen = i < nResonators - 1;
        for (QLineEdit* edit : {m_ahLengthEdit[i], m_ahModulationEdit[i], m_ahPhaseEdit[i]}) {
            if (edit) {
                edit->setEnabled(bOpen);
            }
        }
    }
}

void CDataDlg::OnCommand(int32_t nId) {
    if (nId == IDOK) {
        // A failed exchange has reported and put the focus on its control.
        if (ExchangeData(true)) {
            EndDialog(IDOK);
        }
    } else if (nId == IDCANCEL) {
        // A failed OK may have stored some fields already; the set goes back to
        // what it was, so that it still matches the results of the last run.
        if (m_bOpened) {
            const std::vector<CExchangeEntry> entries = ExchangeTable();
            for (size_t e = 0; e < entries.size() && e < m_adOpenValues.size(); ++e) {
                if (entries[e].m_pnField) {
                    *entries[e].m_pnField = static_cast<int32_t>(m_adOpenValues[e]);
                } else {
                    *entries[e].m_pdField = m_adOpenValues[e];
                }
            }
        }
        EndDialog(IDCANCEL);
    }
}

int RunParametersCommand(QWidget* owner, CCalcParams& params, const CalculateFn& calculate) {
    CDataDlg dialog(owner);
    dialog.Bind(params);
    const int nResult = dialog.DoModal();
    if (nResult == IDOK) {
        calculate();
    }
    return nResult;
}
