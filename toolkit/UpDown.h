#pragma once
// An up-down control: two arrow buttons that step a whole number within a
// range and write it into a buddy edit.  The buddy stays free text; the
// position is read from it whenever it holds a whole number within the range,
// and otherwise the last valid position stands.

#include <cstdint>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <QLineEdit>

class CUpDown : public QWidget {
    Q_OBJECT
public:
    explicit CUpDown(QWidget* parent = nullptr);

    // Takes `buddy` (an edit) as its buddy.  With alignRight the control sits
    // on the buddy's right edge, as high as the buddy, and the buddy narrows by
    // the control's width; with arrowKeys the Up and Down keys in the buddy
    // step it; with setBuddyInt every step writes the position into the buddy.
    void AttachBuddy(QWidget* buddy, bool alignRight, bool arrowKeys, bool setBuddyInt);
    QLineEdit* Buddy() const { return m_buddy; }

    void SetRange(int32_t nMin, int32_t nMax);
    int32_t Minimum() const { return m_nMin; }
    int32_t Maximum() const { return m_nMax; }

    // The position: the buddy's number when its text is a whole number within
    // the range, else the last valid position; *pbError (when given) tells
    // which.
    int32_t GetPos(bool* pbError = nullptr);
    // Sets the position (clamped to the range) and, with setBuddyInt, the buddy's text.
    void SetPos(int32_t nPos);
    // One step up (+1) or down (−1) from GetPos, as the arrows do; stops at the
    // ends of the range, where the buddy is not written.
    void Step(int32_t nDelta);

    void SetHotTrack(bool bHotTrack) { m_bHotTrack = bHotTrack; }

signals:
    // After a step changed the position.
    void PositionStepped(int32_t nPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QSize sizeHint() const override;

private:
    // −1 for the lower arrow, +1 for the upper, 0 outside.
    int32_t ArrowAt(const QPoint& pos) const;
    bool ReadBuddy(int32_t* value) const;

    QPointer<QLineEdit> m_buddy;
    bool m_bArrowKeys = false;
    bool m_bSetBuddyInt = false;
    bool m_bHotTrack = false;
    int32_t m_nMin = 0;
    int32_t m_nMax = 100;
    int32_t m_nPos = 0;
    int32_t m_nPressed = 0;  // the arrow held down
    int32_t m_nHot = 0;      // the arrow under the mouse
    QTimer m_repeat;         // steps again while an arrow is held
};
