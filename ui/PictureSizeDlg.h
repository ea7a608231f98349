#pragma once
// "Размер рисунка": the size an SVG or PDF picture of the graph is drawn at,
// asked for after the Save dialog has chosen the file.  Either the graph's
// size in the window (the choice unless the user makes another, so a plain
// export is the picture on the screen) or a width and height of the user's,
// in pixels for SVG and in points for PDF (a point a pixel).  The window
// keeps the choice for the next export and between sessions.

#include <cstdint>

#include <QDialog>
#include <QSize>

#include "graphs/PictureFormats.h"

class QRadioButton;
class QSpinBox;

struct CPictureSizeChoice {
    bool m_bWindowSize = true;  // the graph's size in the window
    int32_t m_nWidth = 0;       // else this size (pixels or points); 0: none given yet
    int32_t m_nHeight = 0;
    bool operator==(const CPictureSizeChoice&) const = default;
};

// Whether Save asks for the size of a picture of this format: the vector
// formats of the graph but the metafile, which is made at the window's size.
bool AsksPictureSize(const CPictureFormatDef& format);

// The size a choice gives for a graph of `windowSize` (logical pixels).
QSize ChosenPictureSize(const CPictureSizeChoice& choice, QSize windowSize);

class CPictureSizeDlg : public QDialog {
    Q_OBJECT
public:
    // Shows `choice`, the graph's size in the window beside its item; a
    // choice without a size of its own offers the window's.
    CPictureSizeDlg(const CPictureFormatDef& format, QSize windowSize,
                    const CPictureSizeChoice& choice, QWidget* parent);
    CPictureSizeChoice Choice() const;

private:
    QRadioButton* m_pWindow = nullptr;
    QRadioButton* m_pOther = nullptr;
    QSpinBox* m_pWidth = nullptr;
    QSpinBox* m_pHeight = nullptr;
};
