#pragma once
// The small dialog in which the ranges a graph shows are typed: z from and
// to, the value from and to, each field with its allowed range as a tooltip.
// OK checks the four (ParseRangesEntry); a refused field is named in the
// message and gets the focus with its text selected.

#include <QDialog>

#include <optional>

#include "graphs/GraphRender.h"

class QLineEdit;

class CGraphRangesDlg : public QDialog {
    Q_OBJECT
public:
    // `shown` fills the fields; `whole` bounds them; `valueName` names the
    // vertical axis ("Ф, рад").  The horizontal axis is z in relative units
    // unless `xName` and `xUnit` say otherwise ("f" and ", МГц"; "z" and ", м").
    CGraphRangesDlg(const CGraphRanges& shown, const CGraphRanges& whole, const QString& valueName,
                    QWidget* parent = nullptr, const QString& xName = QString(),
                    const QString& xUnit = QString());

    // The ranges accepted by OK.
    const std::optional<CGraphRanges>& Accepted() const { return m_accepted; }
    QLineEdit* Field(int k) const { return m_fields[k]; }

    void accept() override;

private:
    CGraphRanges m_whole;
    QString m_names[4];
    QLineEdit* m_fields[4] = {};
    std::optional<CGraphRanges> m_accepted;
};
