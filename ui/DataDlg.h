#pragma once
// The parameters dialog "Исходные данные" (template IDD_DATADLG): the four
// counts, the two beam parameters and the three rows of the drift-tube table
// of a parameter set.  It works on the live set its caller binds, field by
// field as the set's table lists them: OK converts, stores and checks every
// control in a fixed order and writes each field as soon as its control is
// converted; Cancel puts back what the set held when the dialog opened.

#include <cstdint>
#include <functional>
#include <vector>

#include "model/CalcParams.h"
#include "toolkit/DialogBuilder.h"

// Runs the calculation on the parameter set and shows its results (the main
// window's calculation with its progress sink and graph window).
using CalculateFn = std::function<void()>;

class CUpDown;
class QLineEdit;

class CDataDlg : public CTemplateDialog {
    Q_OBJECT
public:
    // Every edit's tooltip names its field, what it takes and its unit
    // ("Длина (труба дрейфа 2): любое число, отн. ед. z").
    explicit CDataDlg(QWidget* owner);

    // The set whose fields the dialog shows and edits (every field of the
    // set's table, model/ParamFields.h); bound by the caller before the run.
    void Bind(CCalcParams& params);

    // OnInitDialog, then the modal run centred over the owner.  Returns IDOK
    // (1) when every entry passed its checks, IDCANCEL (2) otherwise.
    int DoModal();

    // The initialisation before the dialog is shown: fills the controls from
    // the bound fields, keeps their values for Cancel, sets the up-down range
    // to 2 … 10, opens the columns of the drift tubes in use and puts the focus
    // on the particles edit.
    void OnInitDialog();

    // With bSave false fills the controls from the fields; with bSave true
    // converts, stores and checks them in exchange order: particles,
    // resonators, harmonics, points, Coulomb decay, plasma frequency, the AM
    // row, the length row, the phase row.  nCtlId −1 means every control, else
    // only that one.  False at the first control that fails, which has then
    // been reported.
    bool ExchangeData(bool bSave, int32_t nCtlId = -1);

    // One integer edit: loading writes the signed decimal number; saving stores
    // the converted value (0 when the text is not a number) before checking it.
    bool ExchangeInt(int32_t nCtlId, int32_t& nField, bool bSave, bool bValidate, int32_t nMin,
                     int32_t nMax);
    // One real edit: loading writes "%.*g" at nPrecision; saving reads the first
    // 31 characters with ParseFieldDouble (a decimal comma taken), leaves the
    // field alone when that fails and otherwise stores the value before
    // checking it.
    bool ExchangeDouble(int32_t nCtlId, double& dField, bool bSave, bool bValidate, double dMin,
                        double dMax, int nPrecision);

    // "Значение должно быть введено..." in a box without an icon, caption
    // "Ошибка ввода...", the field named under the text ("Поле «Число
    // крупных частиц»"); then the focus goes to the control, its text selected.
    void OnExchangeError(int32_t nCtlId);
    // "Значение V находится вне диапазона [MIN..MAX]", integers with %d, reals
    // with %5.2lf; the name, the box and the focus as for OnExchangeError.
    void OnRangeError(int32_t nCtlId, double dValue, double dMin, double dMax, bool bInteger);

    // Enables the table columns of the drift tubes in use, the first n − 1 for
    // the up-down control's position n, and disables the others.
    void UpdateTubeColumns();

protected:
    void OnCommand(int32_t nId) override;
    // An edit left shows its number from the first character again.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A bound control (33 for today's table), in exchange order.
    struct CExchangeEntry {
        int32_t m_nCtlId;
        int32_t* m_pnField;  // an integer field, or null
        double* m_pdField;   // a real field, or null
        bool m_bValidate;
        double m_dMin, m_dMax;
    };
    // One entry per edit: a field of the set's table, each column of a
    // per-tube field.
    std::vector<CExchangeEntry> ExchangeTable() const;
    // The bound count or real of a field (null for a field of the other kind).
    int32_t* BoundCount(ParamField field) const;
    double* BoundReal(ParamField field, int nColumn) const;
    CCalcParams* m_pParams = nullptr;
    QLineEdit* Edit(int32_t nCtlId) const;
    // "Поле «…»" with the field's name (and drift tube) of a control; empty
    // for a control that shows no field.
    QString FieldOfControl(int32_t nCtlId) const;
    // The focus on a reported control, its text selected.
    void ReturnToControl(int32_t nCtlId);

    CUpDown* m_hSpin = nullptr;
    QLineEdit* m_ahLengthEdit[MAX_DRIFT_TUBES] = {};
    QLineEdit* m_ahModulationEdit[MAX_DRIFT_TUBES] = {};
    QLineEdit* m_ahPhaseEdit[MAX_DRIFT_TUBES] = {};
    // The bound fields as they were at OnInitDialog, in exchange order.
    std::vector<double> m_adOpenValues;
    bool m_bOpened = false;
};

// The Parameters command: the dialog over `owner`, bound to `params`; on OK the
// calculation runs, changed or not.  On Cancel the set is as it was and nothing
// runs.  Returns the dialog's result, IDOK (1) or IDCANCEL (2).
int RunParametersCommand(QWidget* owner, CCalcParams& params, const CalculateFn& calculate);
