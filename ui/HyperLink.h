#pragma once
// A static text shown as a link: underlined in the link colour, in the
// visited colour once opened (for the life of the widget), a hand cursor and a
// tooltip with the target over the text, and a click that opens the target
// with QDesktopServices.

#include <QColor>
#include <QLabel>
#include <QString>

class CHyperLink : public QLabel {
    Q_OBJECT
public:
    explicit CHyperLink(QWidget* parent = nullptr);

    // The address opened by a click (an http(s): page or a mailto: link).
    void SetTarget(const QString& target);
    QString Target() const { return m_target; }
    bool IsVisited() const { return m_bVisited; }

    // Opens the target; only when that succeeds is the link marked visited and
    // redrawn.  Returns whether it succeeded.
    bool Navigate();

    // The area of the text, where the link reacts (widget coordinates).
    QRect LinkRect() const;

    static QColor LinkColour() { return QColor(0x00, 0x00, 0xFF); }     // blue
    static QColor VisitedColour() { return QColor(0x80, 0x00, 0x80); }  // purple

signals:
    void Navigated(const QString& target);

protected:
    bool event(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void UpdateLook();

    QString m_target;
    bool m_bVisited = false;
    bool m_bPressed = false;
};
