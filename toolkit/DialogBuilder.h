#pragma once
// Builds a dialog template (res/DialogTemplate.h) into child widgets of a
// client widget, at the template's places converted from dialog units, in
// template order (which is the tab order), and keeps them by id.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include <QDialog>
#include <QSize>

#include "res/DialogTemplate.h"
#include "toolkit/DialogUnits.h"

class QPushButton;

// The controls of one built template.
class CDialogItems {
public:
    // The control with this id (the first, should ids repeat); null when none.
    QWidget* Item(int32_t nId) const;
    template <class T>
    T* ItemAs(int32_t nId) const {
        return qobject_cast<T*>(Item(nId));
    }
    // Every control that has an id, by id.
    const std::map<int32_t, QWidget*>& ById() const { return m_byId; }
    // Every control, in template order, those without an id included.
    const std::vector<QWidget*>& InOrder() const { return m_inOrder; }
    // Calls onCommand(id) whenever a push button of the template is clicked.
    void ConnectButtons(const std::function<void(int32_t)>& onCommand) const;

    // The id a control was built with; IDC_STATIC (−1) for none or a foreign widget.
    static int32_t IdOf(const QWidget* widget);

private:
    friend CDialogItems BuildDialogControls(const CDlgTemplate&, QWidget*, const CDialogUnits&,
                                            const std::map<int32_t, QWidget*>&);
    std::map<int32_t, QWidget*> m_byId;
    std::vector<QWidget*> m_inOrder;
};

// Makes the template's controls as children of `client`.  A control whose id
// is in `substitutes` is not made: the widget given takes its place (the
// program's own window over a template control), gets its geometry and, for a
// QLabel or a QFrame, the text and edge of the control.  Group boxes are put
// below their siblings and let the mouse through, as the platform's do.
CDialogItems BuildDialogControls(const CDlgTemplate& tpl, QWidget* client,
                                 const CDialogUnits& units,
                                 const std::map<int32_t, QWidget*>& substitutes = {});

// The template's client size (pixels).
QSize TemplateClientSize(const CDlgTemplate& tpl, const CDialogUnits& units);

// Widens the group boxes whose one-line labels are too narrow for their
// texts (a language with longer words than the template was made for): a
// group grows by its widest shortfall, its labels with it, and every control
// beside them in the group's band (its edits, the groups to its right and
// their controls) moves right as far.  Returns how much wider (pixels) the
// controls now reach; 0, changing nothing, when every label fits.
int FitGroupLabels(const CDialogItems& items);

// A dialog built from a template, for modal runs: a fixed client of the
// template's size, the caption, the controls.  Every button click arrives as a
// command with the button's id; Escape and the close box send IDCANCEL (2),
// Enter clicks the default button.  Unless a subclass takes them, IDOK and
// IDCANCEL end the dialog with their id as the result.
class CTemplateDialog : public QDialog {
    Q_OBJECT
public:
    // The controls are made at once; `substitutes` as for BuildDialogControls
    // (a subclass makes its own widgets before it calls this constructor and
    // passes them here, see CAboutDlg).
    CTemplateDialog(const CDlgTemplate& tpl, QWidget* owner,
                    const std::map<int32_t, QWidget*>& substitutes = {});

    QWidget* GetDlgItem(int32_t nId) const { return m_items.Item(nId); }
    const CDialogItems& Items() const { return m_items; }
    const CDialogUnits& Units() const { return m_units; }

    // Centres the dialog over its owner (the screen's work area without one)
    // and runs it modally; returns the value EndDialog was given.
    int DoModal();
    void EndDialog(int nResult) { done(nResult); }

    // Sends a command as a click on the button with this id would.
    void SendCommand(int32_t nId) { OnCommand(nId); }

    // The top-left corner that centres a window of `size` over `owner`
    // (integer halves), moved into `workArea` as far as needed: first left or
    // up for the right and bottom edges, then right or down for the left and top.
    static QPoint CenteredPosition(const QRect& owner, const QSize& size, const QRect& workArea);

protected:
    virtual void OnCommand(int32_t nId);
    void reject() override;

private:
    CDialogUnits m_units;
    CDialogItems m_items;
};
