// The window in English: every text of the window and of its dialogs comes
// from the catalogue, so none stays Russian; Qt's own buttons are English; a
// report keeps its numbers; the parameters dialog grows for its longer words.

#include <memory>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "graphs/qt/GraphRangesDlg.h"
#include "i18n/Translate.h"
#include "model/CalcParams.h"
#include "res/ParamControls.h"
#include "res/ResourceIds.h"
#include "tests/support/MainDlgTestAccess.h"
#include "tests/support/UiTestSupport.h"
#include "ui/AboutDlg.h"
#include "ui/DataDlg.h"
#include "ui/MainDlg.h"
#include "ui/OptimiseDlg.h"
#include "ui/PictureSizeDlg.h"

namespace {

// English while it lives; the Russian of the other tests afterwards.
class CEnglish {
public:
    CEnglish() { SetLanguage(Language::English); }
    ~CEnglish() { SetLanguage(Language::Russian); }
};

void AddActions(const QList<QAction*>& actions, QStringList& texts) {
    for (const QAction* action : actions) {
        texts << action->text() << action->toolTip();
        if (action->menu() != nullptr) {
            texts << action->menu()->title();
            AddActions(action->menu()->actions(), texts);
        }
    }
}

// Every text a window shows or tells: its title, the texts, titles and
// tooltips of its widgets, the items of its lists and tables, its actions.
QStringList ShownTexts(QWidget* root) {
    QStringList texts = {root->windowTitle()};
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        texts << widget->toolTip();
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts << button->text();
        if (auto* group = qobject_cast<QGroupBox*>(widget))
            texts << group->title();
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            texts << edit->text();
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i) << combo->itemData(i, Qt::ToolTipRole).toString();
        }
        if (auto* table = qobject_cast<QTableWidget*>(widget)) {
            for (int c = 0; c < table->columnCount(); ++c) {
                if (table->horizontalHeaderItem(c) != nullptr)
                    texts << table->horizontalHeaderItem(c)->text();
                for (int r = 0; r < table->rowCount(); ++r) {
                    if (table->item(r, c) != nullptr)
                        texts << table->item(r, c)->text() << table->item(r, c)->toolTip();
                }
            }
        }
        AddActions(widget->actions(), texts);
    }
    texts.removeAll(QString());
    return texts;
}

// The texts that still hold a Cyrillic letter.
QStringList Russian(const QStringList& texts) {
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    return texts.filter(cyrillic);
}

class EnglishWindow : public testing::Test {
protected:
    void SetUp() override {
        m_dlg = std::make_unique<CMainDlg>();
        ASSERT_TRUE(m_dlg->Create());
        m_dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dlg.get()));
    }
    CEnglish m_english;
    std::unique_ptr<CMainDlg> m_dlg;
};

TEST_F(EnglishWindow, NoRussianTextInTheWindowOrItsDialogs) {
    const QStringList window = ShownTexts(m_dlg.get());
    EXPECT_TRUE(Russian(window).isEmpty()) << Russian(window).join(" | ").toStdString();
    // A few that must be there, as the catalogue has them.
    for (const char* text : {"&File", "&Graphs", "&Edit", "&Parameters...", "E&xit", "Done",
                             "Phase trajectories", "&Print...", "&Undo"}) {
        EXPECT_TRUE(window.contains(QString::fromUtf8(text))) << text;
    }
    m_dlg->SendCommand(ID_GRAPH_HARMONICS);
    EXPECT_EQ(qobject_cast<QLabel*>(m_dlg->GetDlgItem(IDC_GRAPH_TITLE))->text(),
              QStringLiteral("Beam current harmonics"));

    CCalcParams params;
    SetDefaultParams(params);
    CDataDlg data(m_dlg.get());
    data.Bind(params);
    data.OnInitDialog();
    COptimiseDlg optimiser(m_dlg.get(), m_dlg->Params(), CCalcOptions{});
    CAboutDlg about(m_dlg.get());
    CGraphRangesDlg ranges(Inside(m_dlg).Graph().ShownRanges(),
                           Inside(m_dlg).Graph().WholeGraphRanges(), QStringLiteral("I/Io"),
                           m_dlg.get());
    CPictureSizeDlg size(*FindPictureFormat(PictureFormatId::Pdf), QSize(600, 414), {},
                         m_dlg.get());
    const std::pair<QWidget*, const char*> dialogs[] = {{&data, "Input data"},
                                                         {&optimiser, "Optimisation"},
                                                         {&about, "About"},
                                                         {&ranges, "Axis ranges"},
                                                         {&size, "Picture size"}};
    for (const auto& [dialog, title] : dialogs) {
        SCOPED_TRACE(title);
        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(title));
        const QStringList texts = ShownTexts(dialog);
        EXPECT_TRUE(Russian(texts).isEmpty()) << Russian(texts).join(" | ").toStdString();
    }
    // Qt's own buttons are English too.
    const QStringList rangeTexts = ShownTexts(&ranges);
    EXPECT_TRUE(rangeTexts.contains(QStringLiteral("&Cancel")) ||
                rangeTexts.contains(QStringLiteral("Cancel")));
}

// A refused value is reported in English with the same numbers, its field
// named under it.
TEST_F(EnglishWindow, ReportsKeepTheirNumbersAndNameTheField) {
    CCalcParams params;
    SetDefaultParams(params);
    CDataDlg data(m_dlg.get());
    data.Bind(params);
    data.OnInitDialog();
    data.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&data));
    CBoxAnswerer boxes;
    const std::pair<const char*, const char*> refused[] = {
        {"600", "The value 600 is outside the range [12..500]"},
        {"", "A value must be entered..."},
    };
    for (const auto& [typed, report] : refused) {
        boxes.Clear();
        data.Items().ItemAs<QLineEdit>(IDC_PARTICLES)->setText(QString::fromUtf8(typed));
        QTest::mouseClick(data.Items().ItemAs<QPushButton>(IDOK), Qt::LeftButton);
        ASSERT_EQ(boxes.Seen().size(), 1u);
        EXPECT_EQ(boxes.Seen()[0].m_text, QString::fromUtf8(report));
        EXPECT_EQ(boxes.Seen()[0].m_caption, QStringLiteral("Input error..."));
        EXPECT_EQ(boxes.Seen()[0].m_informative,
                  QStringLiteral("Field “Number of large particles”"));
    }
    boxes.Clear();
    data.Items().ItemAs<QLineEdit>(IDC_PARTICLES)->setText(QStringLiteral("48"));
    data.Items().ItemAs<QLineEdit>(IDC_MODULATION_FIRST)->setText(QStringLiteral("1,5"));
    QTest::mouseClick(data.Items().ItemAs<QPushButton>(IDOK), Qt::LeftButton);
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].m_text,
              QStringLiteral("The value  1.50 is outside the range [ 0.00.. 1.00]"));
}

// The English labels are longer than the template's Russian ones: the
// groups widen so that each shows whole, on one line, clear of its edit, and
// every control stays inside the dialog and its group.
TEST_F(EnglishWindow, ParametersDialogLabelsFitTheirEnglish) {
    CCalcParams params;
    SetDefaultParams(params);
    CDataDlg data(m_dlg.get());
    data.Bind(params);
    data.OnInitDialog();
    data.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&data));
    std::vector<QGroupBox*> groups;
    for (QWidget* widget : data.Items().InOrder()) {
        if (auto* group = qobject_cast<QGroupBox*>(widget))
            groups.push_back(group);
    }
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_LE(groups[0]->geometry().right(), groups[1]->geometry().left());
    int nLabels = 0;
    for (QWidget* widget : data.Items().InOrder()) {
        EXPECT_TRUE(data.rect().contains(widget->geometry())) << CDialogItems::IdOf(widget);
        auto* label = qobject_cast<QLabel*>(widget);
        if (label == nullptr || label->wordWrap())
            continue;
        ++nLabels;
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
        // Room made by widening, not by narrower letters.
        EXPECT_EQ(label->font().stretch() % 100, 0) << label->font().stretch();
        for (const QWidget* other : data.Items().InOrder()) {
            if (qobject_cast<const QLineEdit*>(other)) {
                EXPECT_FALSE(other->geometry().intersects(label->geometry()));
            }
        }
    }
    EXPECT_GE(nLabels, 6);
    for (int32_t nId : {IDC_PARTICLES, IDC_RESONATORS, IDC_RESONATORS_SPIN, IDC_HARMONICS,
                        IDC_POINTS}) {
        EXPECT_TRUE(groups[0]->geometry().contains(data.GetDlgItem(nId)->geometry())) << nId;
    }
    for (int32_t nId : {IDC_PLASMA_FREQ, IDC_COULOMB_DECAY, IDOK, IDCANCEL}) {
        EXPECT_TRUE(groups[1]->geometry().contains(data.GetDlgItem(nId)->geometry())) << nId;
    }
}

}  // namespace
