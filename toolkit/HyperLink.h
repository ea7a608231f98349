#pragma once
// A static text shown as a link: underlined in the link colour, in the
// visited colour once opened (for the life of the widget), a hand cursor and a
// tooltip with the target over the text, and a click that opens the target.
// On Linux and the other free desktops the opener is xdg-open, and the link
// turns visited only when it exits with 0 (a mailto: link without a mail
// program fails there); the window keeps running meanwhile.  Elsewhere the
// platform's shell opens it and answers at once.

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

    // Starts opening the target.  Only when the opener reports success is the
    // link marked visited, redrawn and Navigated emitted; a failure leaves it
    // unvisited.  Either way NavigationEnded follows.
    void Navigate();

    // The area of the text, where the link reacts (widget coordinates).
    QRect LinkRect() const;

    static QColor LinkColour() { return QColor(0x00, 0x00, 0xFF); }     // blue
    static QColor VisitedColour() { return QColor(0x80, 0x00, 0x80); }  // purple

signals:
    void Navigated(const QString& target);
    void NavigationEnded(bool bOpened);

protected:
    bool event(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void UpdateLook();
    void OnOpened(bool bOpened);

    QString m_target;
    bool m_bVisited = false;
    bool m_bPressed = false;
};
