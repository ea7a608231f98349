#include "ui/PictureSizeDlg.h"
#include "i18n/Translate.h"

#include <algorithm>

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

bool AsksPictureSize(const CPictureFormatDef& format) {
    return format.m_id == PictureFormatId::Svg || format.m_id == PictureFormatId::Pdf;
}

QSize ChosenPictureSize(const CPictureSizeChoice& choice, QSize windowSize) {
    if (choice.m_bWindowSize || choice.m_nWidth <= 0 || choice.m_nHeight <= 0)
        return windowSize;
    return QSize(std::min(choice.m_nWidth, MAX_PICTURE_SIDE),
                 std::min(choice.m_nHeight, MAX_PICTURE_SIDE));
}

CPictureSizeDlg::CPictureSizeDlg(const CPictureFormatDef& format, QSize windowSize,
                                 const CPictureSizeChoice& choice, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(Tr("Размер рисунка")));
    const bool bPdf = format.m_id == PictureFormatId::Pdf;
    const QString unit = bPdf ? QString::fromUtf8(Tr("пунктов")) : QString::fromUtf8(Tr("пикселей"));

    m_pWindow = new QRadioButton(
        QString::fromUtf8(Tr("&Как в окне: %1 × %2 %3"))
            .arg(windowSize.width())
            .arg(windowSize.height())
            .arg(unit),
        this);
    m_pWindow->setObjectName(QStringLiteral("windowSize"));
    m_pOther = new QRadioButton(QString::fromUtf8(Tr("&Другой:")), this);
    m_pOther->setObjectName(QStringLiteral("otherSize"));
    auto* group = new QButtonGroup(this);
    group->addButton(m_pWindow);
    group->addButton(m_pOther);

    const QSize other = ChosenPictureSize({false, choice.m_nWidth, choice.m_nHeight}, windowSize);
    const auto side = [this, &unit](const char* name, int value) {
        auto* spin = new QSpinBox(this);
        spin->setObjectName(QString::fromLatin1(name));
        spin->setRange(1, MAX_PICTURE_SIDE);
        spin->setValue(std::clamp(value, 1, MAX_PICTURE_SIDE));
        spin->setToolTip(QString::fromUtf8(Tr("От 1 до %1 %2")).arg(MAX_PICTURE_SIDE).arg(unit));
        return spin;
    };
    m_pWidth = side("width", other.width());
    m_pHeight = side("height", other.height());

    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(m_pOther);
    sizeRow->addWidget(m_pWidth);
    sizeRow->addWidget(new QLabel(QStringLiteral("×"), this));
    sizeRow->addWidget(m_pHeight);
    sizeRow->addWidget(new QLabel(unit, this));
    sizeRow->addStretch();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pWindow);
    layout->addLayout(sizeRow);
    layout->addWidget(buttons);

    // The spin boxes count only for the other size.
    const auto follow = [this] {
        m_pWidth->setEnabled(m_pOther->isChecked());
        m_pHeight->setEnabled(m_pOther->isChecked());
    };
    connect(m_pOther, &QRadioButton::toggled, this, follow);
    (choice.m_bWindowSize ? m_pWindow : m_pOther)->setChecked(true);
    follow();
}

CPictureSizeChoice CPictureSizeDlg::Choice() const {
    return {m_pWindow->isChecked(), m_pWidth->value(), m_pHeight->value()};
}
