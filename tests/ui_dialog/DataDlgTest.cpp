// The parameters dialog with its real widgets: loading, the exchange order and
// its reports, the columns of the drift tubes, the up-down control, Cancel.

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "model/CalcParams.h"
#include "model/NumberText.h"
#include "model/ParamFields.h"
#include "res/ParamControls.h"
#include "res/Resources.h"
#include "tests/support/RunSupport.h"
#include "tests/support/UiTestSupport.h"
#include "ui/DataDlg.h"
#include "toolkit/UpDown.h"

namespace {

class DataDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&m_params, 0, sizeof m_params);
        SetDefaultParams(m_params);
    }

    void Open() {
        m_before = m_params;
        m_dlg = std::make_unique<CDataDlg>(nullptr);
        m_dlg->Bind(m_params);
        m_dlg->OnInitDialog();
        m_dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dlg.get()));
    }

    QLineEdit* Edit(int32_t nId) const {
        auto* edit = m_dlg->Items().ItemAs<QLineEdit>(nId);
        EXPECT_NE(edit, nullptr) << "edit " << nId;
        return edit;
    }
    QString Text(int32_t nId) const { return Edit(nId)->text(); }
    // Replaces the text as the user would: select all, then type.  A text
    // with a tab, which would move on to the next control, or with letters
    // beyond ASCII, which QTest cannot type, is pasted.
    void Type(int32_t nId, const QString& text) {
        QLineEdit* edit = Edit(nId);
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Delete);
        } else if (text.contains('\t') || std::any_of(text.begin(), text.end(),
                                                      [](QChar c) { return c.unicode() > 126; })) {
            edit->insert(text);
        } else {
            QTest::keyClicks(edit, text);
        }
        ASSERT_EQ(edit->text(), text);
    }
    void Click(int32_t nId) {
        auto* button = m_dlg->Items().ItemAs<QPushButton>(nId);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Which of the nine columns can be edited; every row of a column agrees.
    std::vector<bool> OpenColumns() const {
        std::vector<bool> open;
        for (int i = 0; i < MAX_DRIFT_TUBES; ++i) {
            const bool bLength = Edit(IDC_LENGTH_FIRST + i)->isEnabled();
            EXPECT_EQ(Edit(IDC_MODULATION_FIRST + i)->isEnabled(), bLength) << "column " << i;
            EXPECT_EQ(Edit(IDC_PHASE_FIRST + i)->isEnabled(), bLength) << "column " << i;
            open.push_back(bLength);
        }
        return open;
    }
    static std::vector<bool> FirstOpen(int nOpen) {
        std::vector<bool> open(MAX_DRIFT_TUBES, false);
        for (int i = 0; i < nOpen; ++i) {
            open[i] = true;
        }
        return open;
    }

    CCalcParams m_params;
    CCalcParams m_before;
    std::unique_ptr<CDataDlg> m_dlg;
    CBoxAnswerer m_boxes;
};

TEST_F(DataDlgTest, OpensWithTheDefaultsTheFocusOnParticlesAndOnlyColumnOneOpen) {
    Open();
    EXPECT_EQ(m_dlg->windowTitle(), QStringLiteral("Исходные данные"));
    EXPECT_EQ(Text(IDC_PARTICLES), "48");
    EXPECT_EQ(Text(IDC_RESONATORS), "2");
    EXPECT_EQ(Text(IDC_HARMONICS), "3");
    EXPECT_EQ(Text(IDC_POINTS), "30");
    EXPECT_EQ(Text(IDC_PLASMA_FREQ), "0.3");
    EXPECT_EQ(Text(IDC_COULOMB_DECAY), "3");
    for (int i = 0; i < MAX_DRIFT_TUBES; ++i) {
        EXPECT_EQ(Text(IDC_MODULATION_FIRST + i), "0.4");
        EXPECT_EQ(Text(IDC_LENGTH_FIRST + i), "5");
        EXPECT_EQ(Text(IDC_PHASE_FIRST + i), "0");
    }
    EXPECT_EQ(OpenColumns(), FirstOpen(1));
    EXPECT_EQ(m_dlg->focusWidget(), Edit(IDC_PARTICLES));
    EXPECT_TRUE(m_boxes.Seen().empty());
}

TEST_F(DataDlgTest, TabOrderAndTheUpDownOnTheResonatorsEdit) {
    Open();
    std::vector<int32_t> expected = {IDC_PARTICLES, IDC_RESONATORS,  IDC_HARMONICS,
                                     IDC_POINTS,    IDC_PLASMA_FREQ, IDC_COULOMB_DECAY};
    for (int first : {IDC_MODULATION_FIRST, IDC_LENGTH_FIRST, IDC_PHASE_FIRST}) {
        for (int i = 0; i < MAX_DRIFT_TUBES; ++i) {
            expected.push_back(first + i);
        }
    }
    expected.push_back(IDOK);
    expected.push_back(IDCANCEL);
    // Tab from the particles edit visits every tab stop once, then comes back.
    std::vector<int32_t> visited;
    QWidget* widget = m_dlg->GetDlgItem(IDC_PARTICLES);
    for (size_t n = 0; n <= expected.size(); ++n) {
        visited.push_back(CDialogItems::IdOf(widget));
        do {
            widget = widget->nextInFocusChain();
        } while (!(widget->focusPolicy() & Qt::TabFocus));
    }
    expected.push_back(IDC_PARTICLES);
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(m_dlg->GetDlgItem(IDC_RESONATORS_SPIN)->focusPolicy(), Qt::NoFocus);

    // The up-down control sits on the right edge of its narrowed buddy.
    const QRect edit = Edit(IDC_RESONATORS)->geometry();
    const QRect spin = m_dlg->GetDlgItem(IDC_RESONATORS_SPIN)->geometry();
    const QRect particles = Edit(IDC_PARTICLES)->geometry();
    EXPECT_EQ(edit.x() + edit.width() + spin.width(), particles.x() + particles.width());
    EXPECT_EQ(spin.x(), edit.x() + edit.width());
    EXPECT_EQ(spin.y(), edit.y());
    EXPECT_EQ(spin.height(), edit.height());
}

// What the user reads beside each control: the label on the same line to its
// left, the drift-tube number above its column, the row name left of its row,
// the group boxes around their controls, and the two buttons.
TEST_F(DataDlgTest, EveryControlStandsBesideItsLabelAndUnderItsHeader) {
    Open();
    const auto label = [this](const QString& text) -> QWidget* {
        for (QWidget* widget : m_dlg->Items().InOrder()) {
            const auto* found = qobject_cast<QLabel*>(widget);
            if (found != nullptr && found->text() == text) {
                return widget;
            }
        }
        ADD_FAILURE() << "no label " << text.toStdString();
        return m_dlg.get();
    };
    const auto level = [](const QWidget* a, const QWidget* b) {
        return std::abs(a->geometry().center().y() - b->geometry().center().y()) <= 2;
    };
    const std::pair<const char*, int32_t> counts[] = {
        {"Число крупных частиц", IDC_PARTICLES},
        {"Число резонаторов", IDC_RESONATORS},
        {"Число гармоник тока", IDC_HARMONICS},
        {"Число расчетных точек", IDC_POINTS},
        {"Плазменной частоты пучка", IDC_PLASMA_FREQ},
        {"Убывания кулоновских сил", IDC_COULOMB_DECAY},
    };
    for (const auto& [text, nId] : counts) {
        SCOPED_TRACE(text);
        const QWidget* name = label(QString::fromUtf8(text));
        EXPECT_TRUE(level(name, Edit(nId)));
        EXPECT_LT(name->geometry().left(), Edit(nId)->geometry().left());
    }
    const std::pair<const char*, int32_t> rows[] = {
        {"Параметр АМ", IDC_MODULATION_FIRST},
        {"Длина", IDC_LENGTH_FIRST},
        {"Фаза", IDC_PHASE_FIRST},
    };
    int previousRow = label("Труба дрейфа")->geometry().top();
    for (const auto& [text, nFirst] : rows) {
        SCOPED_TRACE(text);
        const QWidget* name = label(QString::fromUtf8(text));
        EXPECT_GT(name->geometry().top(), previousRow) << "rows top-down: AM, length, phase";
        previousRow = name->geometry().top();
        for (int i = 0; i < MAX_DRIFT_TUBES; ++i) {
            const QWidget* header = label(QString::number(i + 1));
            EXPECT_TRUE(level(header, label("Труба дрейфа")));
            EXPECT_TRUE(level(name, Edit(nFirst + i))) << "column " << i;
            EXPECT_EQ(Edit(nFirst + i)->geometry().left(), header->geometry().left());
            EXPECT_EQ(Edit(nFirst + i)->width(), header->width());
        }
    }
    std::vector<const QGroupBox*> groups;
    for (const QWidget* widget : m_dlg->Items().InOrder()) {
        if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
            groups.push_back(group);
        }
    }
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->title(), QStringLiteral("Общие"));
    EXPECT_EQ(groups[1]->title(), QStringLiteral("Параметры"));
    for (int32_t nId :
         {IDC_PARTICLES, IDC_RESONATORS, IDC_RESONATORS_SPIN, IDC_HARMONICS, IDC_POINTS}) {
        EXPECT_TRUE(groups[0]->geometry().contains(m_dlg->GetDlgItem(nId)->geometry())) << nId;
    }
    for (int32_t nId : {IDC_PLASMA_FREQ, IDC_COULOMB_DECAY, IDOK, IDCANCEL}) {
        EXPECT_TRUE(groups[1]->geometry().contains(m_dlg->GetDlgItem(nId)->geometry())) << nId;
    }
    auto* ok = m_dlg->Items().ItemAs<QPushButton>(IDOK);
    auto* cancel = m_dlg->Items().ItemAs<QPushButton>(IDCANCEL);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(cancel->text(), QStringLiteral("&Отмена"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(cancel->isDefault());
    EXPECT_EQ(m_dlg->size(), TemplateClientSize(g_tplDataDlg, m_dlg->Units()));
}

// Every edit tells in its tooltip what it takes: the field, its range or
// kind, its unit.
TEST_F(DataDlgTest, EditsTellTheirRangeAndUnitInTooltips) {
    Open();
    const std::pair<int32_t, const char*> tips[] = {
        {IDC_PARTICLES, "Число крупных частиц: целое от 12 до 500"},
        {IDC_RESONATORS, "Число резонаторов: целое от 2 до 10"},
        {IDC_COULOMB_DECAY, "Параметр убывания кулоновских сил: от 0 до 20, 1/отн. ед. z"},
        {IDC_PLASMA_FREQ, "Параметр плазменной частоты пучка: от 0 до 1"},
        {IDC_MODULATION_FIRST + 2, "Параметр АМ (труба дрейфа 3): от 0 до 1"},
        {IDC_LENGTH_FIRST, "Длина (труба дрейфа 1): любое число, отн. ед. z"},
        {IDC_PHASE_FIRST + 8, "Фаза (труба дрейфа 9): любое число, рад"},
    };
    for (const auto& [nId, text] : tips) {
        EXPECT_EQ(Edit(nId)->toolTip(), QString::fromUtf8(text)) << nId;
    }
    for (QWidget* widget : m_dlg->Items().InOrder()) {
        if (qobject_cast<QLineEdit*>(widget)) {
            EXPECT_FALSE(widget->toolTip().isEmpty()) << CDialogItems::IdOf(widget);
        }
    }
}

// The labels are one line high; where the interface font is wider than the
// template's, a wrapped label would lose its last words below its box.
TEST_F(DataDlgTest, LabelsKeepTheirWordsOnOneLine) {
    Open();
    int nLabels = 0;
    for (const CDlgControl& c : g_tplDataDlg.m_controls) {
        if (c.m_kind != ControlKind::Static || c.m_cy > 8) {
            continue;
        }
        ++nLabels;
        SCOPED_TRACE(c.m_szText);
        const auto* label =
            qobject_cast<QLabel*>(m_dlg->Items().InOrder()[&c - g_tplDataDlg.m_controls.data()]);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(c.m_szText));
        EXPECT_FALSE(label->wordWrap());
        // The whole text shows, and the label stops short of the edit beside it.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
        for (const QWidget* other : m_dlg->Items().InOrder()) {
            if (qobject_cast<const QLineEdit*>(other)) {
                EXPECT_FALSE(other->geometry().intersects(label->geometry()));
            }
        }
    }
    EXPECT_EQ(nLabels, 6);
}

// One failing OK: the texts typed, the one report expected, the control that
// gets the focus, and the fields as the exchange left them.
struct FailureCase {
    const char* name;
    std::vector<std::pair<int32_t, const char*>> typed;
    const char* report;
    int32_t nFocus;
    std::function<void(CCalcParams&)> expect;
    const char* field;  // the field named under the report
};

TEST_F(DataDlgTest, AFailingOkReportsTheFirstControlInExchangeOrder) {
    const std::vector<FailureCase> cases = {
        {"particles above the range, plasma frequency too",
         {{IDC_PARTICLES, "600"}, {IDC_PLASMA_FREQ, "2"}},
         "Значение 600 находится вне диапазона [12..500]",
         IDC_PARTICLES,
         [](CCalcParams& p) { p.m_nParticles = 600; },
         "Поле «Число крупных частиц»"},
        {"empty particles",
         {{IDC_PARTICLES, ""}},
         "Значение должно быть введено...",
         IDC_PARTICLES,
         [](CCalcParams& p) { p.m_nParticles = 0; },
         "Поле «Число крупных частиц»"},
        {"resonators typed beyond the up-down range",
         {{IDC_RESONATORS, "11"}},
         "Значение 11 находится вне диапазона [2..10]",
         IDC_RESONATORS,
         [](CCalcParams& p) { p.m_nResonators = 11; },
         "Поле «Число резонаторов»"},
        {"decay exchanged before the plasma frequency above it",
         {{IDC_PLASMA_FREQ, "2"}, {IDC_COULOMB_DECAY, "25"}},
         "Значение 25.00 находится вне диапазона [ 0.00..20.00]",
         IDC_COULOMB_DECAY,
         [](CCalcParams& p) { p.m_dCoulombDecay = 25.0; },
         "Поле «Параметр убывания кулоновских сил»"},
        {"counts stored up to the failing one",
         {{IDC_PARTICLES, "100"}, {IDC_POINTS, "-7"}},
         "Значение -7 находится вне диапазона [10..2000]",
         IDC_POINTS,
         [](CCalcParams& p) {
             p.m_nParticles = 100;
             p.m_nPoints = -7;
         },
         "Поле «Число расчетных точек»"},
        {"AM above 1, written with a decimal comma, in the third column",
         {{IDC_RESONATORS, "4"}, {IDC_MODULATION_FIRST + 2, "1,5"}},
         "Значение  1.50 находится вне диапазона [ 0.00.. 1.00]",
         IDC_MODULATION_FIRST + 2,
         [](CCalcParams& p) {
             p.m_nResonators = 4;
             p.m_adModulation[2] = 1.5;
         },
         "Поле «Параметр АМ (труба дрейфа 3)»"},
        {"a refused real leaves its field alone",
         {{IDC_PLASMA_FREQ, "0,5,"}},
         "Значение должно быть введено...",
         IDC_PLASMA_FREQ,
         [](CCalcParams&) {},
         "Поле «Параметр плазменной частоты пучка»"},
        {"a length that is not a number",
         {{IDC_LENGTH_FIRST, "5 м"}},
         "Значение должно быть введено...",
         IDC_LENGTH_FIRST,
         [](CCalcParams&) {},
         "Поле «Длина (труба дрейфа 1)»"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetDefaultParams(m_params);
        Open();
        for (const auto& [nId, text] : c.typed) {
            Type(nId, QString::fromUtf8(text));
        }
        m_boxes.Clear();
        Click(IDOK);
        ASSERT_EQ(m_boxes.Seen().size(), 1u);
        const CSeenBox& box = m_boxes.Seen().front();
        EXPECT_EQ(box.m_text, QString::fromUtf8(c.report));
        EXPECT_EQ(box.m_caption, QStringLiteral("Ошибка ввода..."));
        EXPECT_EQ(box.m_icon, QMessageBox::NoIcon);
        EXPECT_EQ(box.m_owner, m_dlg.get());
        EXPECT_EQ(box.m_informative, QString::fromUtf8(c.field));
        EXPECT_TRUE(m_dlg->isVisible()) << "the dialog stays open";
        // Back in the refused field with its whole text selected: typing replaces it.
        EXPECT_EQ(m_dlg->focusWidget(), Edit(c.nFocus));
        EXPECT_EQ(Edit(c.nFocus)->selectedText(), Edit(c.nFocus)->text());
        if (!Edit(c.nFocus)->text().isEmpty()) {
            EXPECT_EQ(Edit(c.nFocus)->selectionStart(), 0);
        }
        CCalcParams expected = m_before;
        c.expect(expected);
        EXPECT_TRUE(SameParamBits(m_params, expected));
    }
}

// For every field of the table, at and beyond both ends of its range and far
// outside, in the first and the last column: OK refuses the typed value
// exactly when CheckParamLimits refuses the set holding it, and stores it as
// typed when it accepts.
TEST_F(DataDlgTest, RefusesExactlyWhatTheLimitsCheckRefuses) {
    for (const CParamFieldInfo& info : ParamFields()) {
        std::vector<double> values = {0.0, -1e300, 1e300, -5.0, 123.456};
        if (info.m_kind == ParamKind::Count) {
            values = {info.m_dMin - 1, info.m_dMin, info.m_dMax, info.m_dMax + 1, 0.0,
                      -2147483648.0, 2147483647.0};
        } else if (info.m_kind == ParamKind::Real) {
            values.insert(values.end(),
                          {info.m_dMin, info.m_dMax, std::nextafter(info.m_dMin, -1.0),
                           std::nextafter(info.m_dMax, 1e9), (info.m_dMin + info.m_dMax) / 2});
        }
        const std::vector<int> columns =
            info.m_bPerTube ? std::vector<int>{0, MAX_DRIFT_TUBES - 1} : std::vector<int>{-1};
        for (const int nColumn : columns) {
            for (const double value : values) {
                const std::string text = info.m_kind == ParamKind::Count
                                             ? FormatPrintf("%.0f", value)
                                             : FormatPrintf("%.17g", value);
                SCOPED_TRACE(std::string(info.m_szNameRu) + " column " +
                             std::to_string(nColumn) + " = " + text);
                SetDefaultParams(m_params);
                CCalcParams expected = m_params;
                if (int32_t* count = CountField(expected, info.m_field))
                    *count = int32_t(value);
                else
                    *RealField(expected, info.m_field, nColumn) = value;
                const bool bAllowed = CheckParamLimits(expected, nullptr);

                Open();
                Edit(ParamControlId(info.m_field) + std::max(nColumn, 0))->setText(QString::fromStdString(text));
                m_boxes.Clear();
                Click(IDOK);
                EXPECT_EQ(m_boxes.Seen().empty(), bAllowed);
                EXPECT_EQ(m_dlg->isVisible(), !bAllowed);
                if (bAllowed) {
                    EXPECT_TRUE(SameParamBits(m_params, expected));
                }
                m_dlg.reset();
            }
        }
    }
}

// A value outside its range in a column the resonators have closed still
// stops OK: the closed columns are exchanged like the open ones.
TEST_F(DataDlgTest, AClosedColumnIsCheckedToo) {
    m_params.m_adModulation[8] = 1.5;
    Open();
    EXPECT_FALSE(Edit(IDC_MODULATION_FIRST + 8)->isEnabled());
    Click(IDOK);
    ASSERT_EQ(m_boxes.Seen().size(), 1u);
    EXPECT_EQ(m_boxes.Seen().front().m_text,
              QStringLiteral("Значение  1.50 находится вне диапазона [ 0.00.. 1.00]"));
    EXPECT_TRUE(m_dlg->isVisible());
}

struct RealText {
    const char* text;
    bool bAccepted;
    double value;
};

// The plasma-frequency edit with the strict conversion of reals, a decimal
// comma taken for the full stop; also run under ru_RU.UTF-8, where the C
// library's decimal point is the comma.
TEST_F(DataDlgTest, RealsAreReadWithTheFullStopOrOneCommaWhateverTheLocale) {
    const char* lcAll = std::getenv("LC_ALL");
    if (lcAll != nullptr && std::string(lcAll).rfind("ru_RU", 0) == 0) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%.1f", 0.5);
        ASSERT_STREQ(buffer, "0,5") << "the run under ru_RU does not have the decimal comma";
    }
    const RealText texts[] = {
        {"0", true, 0.0},    {"00", true, 0.0},        {"0.0", true, 0.0}, {".5", true, 0.5},
        {"5e-1", true, 0.5}, {" \t0.5 \t", true, 0.5}, {"1", true, 1.0},   {"-0", false, 0},
        {".0", false, 0},    {"+0", false, 0},         {"0,5", true, 0.5}, {"", false, 0},
        {" 0,025e1 ", true, 0.25}, {"0,5,", false, 0}, {"-0,0", false, 0},
        {"   ", false, 0},   {"0x0.8p0", false, 0},    {"inf", false, 0},  {"nan", false, 0},
        {"0.5e", false, 0},  {"½", false, 0},
    };
    // Only the first 31 characters are read.
    const std::string cutBeforeX = "0.5" + std::string(28, ' ') + "x";
    const std::string xInside = "0.5" + std::string(27, ' ') + "x";
    std::vector<RealText> cases(std::begin(texts), std::end(texts));
    cases.push_back({cutBeforeX.c_str(), true, 0.5});
    cases.push_back({xInside.c_str(), false, 0});
    for (const RealText& t : cases) {
        SCOPED_TRACE(std::string("text \"") + t.text + "\"");
        SetDefaultParams(m_params);
        Open();
        Type(IDC_PLASMA_FREQ, QString::fromUtf8(t.text));
        m_boxes.Clear();
        Click(IDOK);
        if (t.bAccepted) {
            EXPECT_TRUE(m_boxes.Seen().empty());
            EXPECT_EQ(m_dlg->result(), IDOK);
            EXPECT_FALSE(m_dlg->isVisible());
            EXPECT_EQ(m_params.m_dPlasmaFreq, t.value);
        } else {
            ASSERT_EQ(m_boxes.Seen().size(), 1u);
            EXPECT_EQ(m_boxes.Seen().front().m_text,
                      QStringLiteral("Значение должно быть введено..."));
            EXPECT_EQ(m_params.m_dPlasmaFreq, 0.3);
            EXPECT_EQ(m_dlg->focusWidget(), Edit(IDC_PLASMA_FREQ));
        }
    }
}

TEST_F(DataDlgTest, RealsAreShownWithFifteenSignificantDigits) {
    m_params.m_dPlasmaFreq = 0.1;
    Open();
    EXPECT_EQ(Text(IDC_PLASMA_FREQ), "0.1");
    Type(IDC_PLASMA_FREQ, "0.33333333333333333");
    Type(IDC_LENGTH_FIRST, "-1e-5");
    Type(IDC_PHASE_FIRST, "-3.14159265358979323846");
    Click(IDOK);
    ASSERT_EQ(m_dlg->result(), IDOK);
    EXPECT_EQ(m_params.m_dPlasmaFreq, 1.0 / 3.0);

    Open();
    EXPECT_EQ(Text(IDC_PLASMA_FREQ), "0.333333333333333");
    EXPECT_EQ(Text(IDC_LENGTH_FIRST), "-1e-05");
    EXPECT_EQ(Text(IDC_PHASE_FIRST), "-3.14159265358979");
}

TEST_F(DataDlgTest, ColumnsFollowTheResonatorsAtOpeningAndWhileTyping) {
    for (int nResonators : {2, 5, 10}) {
        SCOPED_TRACE(nResonators);
        m_params.m_nResonators = nResonators;
        Open();
        EXPECT_EQ(OpenColumns(), FirstOpen(nResonators - 1));
    }
    m_params.m_nResonators = 2;
    Open();
    Type(IDC_RESONATORS, "5");
    EXPECT_EQ(OpenColumns(), FirstOpen(4));
    // While the text is no number within 2 … 10 the last valid count stands.
    Type(IDC_RESONATORS, "");
    EXPECT_EQ(OpenColumns(), FirstOpen(4));
    QTest::keyClick(Edit(IDC_RESONATORS), Qt::Key_1);
    EXPECT_EQ(OpenColumns(), FirstOpen(4));
    QTest::keyClick(Edit(IDC_RESONATORS), Qt::Key_0);
    EXPECT_EQ(OpenColumns(), FirstOpen(9));
    QTest::keyClick(Edit(IDC_RESONATORS), Qt::Key_0);  // "100"
    EXPECT_EQ(OpenColumns(), FirstOpen(9));
    QTest::keyClick(Edit(IDC_RESONATORS), Qt::Key_Backspace);
    QTest::keyClick(Edit(IDC_RESONATORS), Qt::Key_Backspace);
    EXPECT_EQ(OpenColumns(), FirstOpen(9));  // "1" is no count; "10" was the last valid one
    Type(IDC_RESONATORS, "3");
    EXPECT_EQ(OpenColumns(), FirstOpen(2));
}

TEST_F(DataDlgTest, ArrowsStepWithinTwoToTenAndWriteTheNumber) {
    Open();
    QLineEdit* edit = Edit(IDC_RESONATORS);
    auto* spin = m_dlg->Items().ItemAs<CUpDown>(IDC_RESONATORS_SPIN);
    ASSERT_NE(spin, nullptr);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->text(), "2");
    EXPECT_EQ(OpenColumns(), FirstOpen(1));
    for (int n = 3; n <= 10; ++n) {
        QTest::keyClick(edit, Qt::Key_Up);
        EXPECT_EQ(edit->text(), QString::number(n));
        EXPECT_EQ(OpenColumns(), FirstOpen(n - 1));
    }
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), "10");
    // The mouse on the lower arrow; the arrows step from the last valid
    // position while the text is no count.
    const QPoint lower(spin->width() / 2, spin->height() * 3 / 4);
    QTest::mouseClick(spin, Qt::LeftButton, Qt::NoModifier, lower);
    EXPECT_EQ(edit->text(), "9");
    Type(IDC_RESONATORS, "9x");
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->text(), "8");
    Type(IDC_RESONATORS, "11");
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), "9");
    // The edit stays free text: a typed 11 reaches the range report.
    Type(IDC_RESONATORS, "11");
    Click(IDOK);
    ASSERT_EQ(m_boxes.Seen().size(), 1u);
    EXPECT_EQ(m_boxes.Seen().front().m_text,
              QStringLiteral("Значение 11 находится вне диапазона [2..10]"));
}

TEST_F(DataDlgTest, CancelAfterAFailedOkRestoresTheSet) {
    // Fields that differ between columns, so that a wrong column shows.
    for (int i = 0; i < MAX_DRIFT_TUBES; ++i) {
        m_params.m_adLength[i] = 1.0 + i;
        m_params.m_adPhase[i] = -0.5 * i;
    }
    Open();
    Type(IDC_PARTICLES, "100");
    Type(IDC_RESONATORS, "7");
    Type(IDC_LENGTH_FIRST + 2, "8.5");
    Type(IDC_PHASE_FIRST + 1, "x");
    Click(IDOK);
    ASSERT_EQ(m_boxes.Seen().size(), 1u);
    EXPECT_EQ(m_params.m_nParticles, 100);
    EXPECT_EQ(m_params.m_adLength[2], 8.5);
    Click(IDCANCEL);
    EXPECT_EQ(m_dlg->result(), IDCANCEL);
    EXPECT_FALSE(m_dlg->isVisible());
    EXPECT_TRUE(SameParamBits(m_params, m_before));
}

TEST_F(DataDlgTest, LongNumbersShowTheirFirstCharacters) {
    m_params.m_adLength[0] = 123.456789;
    m_params.m_adPhase[0] = -1.5707963;
    Open();
    struct Case {
        int32_t id;
        const char* text;
        const char* head;  // what fits into the narrow table edit from the left
    };
    for (const Case& c : {Case{IDC_LENGTH_FIRST, "123.456789", "123"},
                          Case{IDC_PHASE_FIRST, "-1.5707963", "-1.5"}}) {
        SCOPED_TRACE(c.text);
        QLineEdit* edit = Edit(c.id);
        ASSERT_EQ(edit->text(), c.text);
        ASSERT_GT(edit->fontMetrics().horizontalAdvance(c.text), edit->width())
            << "the number is longer than its edit";
        const auto shown = [edit] { return edit->grab().toImage(); };
        const QImage opened = shown();
        // Tab into the edit (which selects its text and shows its end), then on.
        edit->setFocus(Qt::TabFocusReason);
        Edit(IDC_PARTICLES)->setFocus(Qt::TabFocusReason);
        const QImage left = shown();
        // The same edit holding only the beginning, for the left part of the picture.
        edit->setText(c.head);
        edit->setCursorPosition(0);
        const QImage head = shown();
        const int width = edit->fontMetrics().horizontalAdvance(c.head);
        EXPECT_EQ(opened.copy(0, 0, width, opened.height()), head.copy(0, 0, width, head.height()));
        EXPECT_EQ(left.copy(0, 0, width, left.height()), head.copy(0, 0, width, head.height()));
    }
}

TEST_F(DataDlgTest, ParametersCommandOkRunsEvenUnchangedAndCancelRunsNothing) {
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    int nRuns = 0;
    CCalcParams paramsAtRun{};
    const CalculateFn calculate = [&] {
        ++nRuns;
        paramsAtRun = m_params;
    };
    const CCalcParams before = m_params;
    WhenModal<CDataDlg>([](CDataDlg* dialog) { dialog->SendCommand(IDCANCEL); });
    EXPECT_EQ(RunParametersCommand(&owner, m_params, calculate), IDCANCEL);
    EXPECT_EQ(nRuns, 0);
    EXPECT_TRUE(SameParamBits(m_params, before));

    WhenModal<CDataDlg>([&owner](CDataDlg* dialog) {
        EXPECT_EQ(dialog->parentWidget(), &owner);
        EXPECT_EQ(dialog->focusWidget(), dialog->GetDlgItem(IDC_PARTICLES));
        QTest::mouseClick(dialog->Items().ItemAs<QPushButton>(IDOK), Qt::LeftButton);
    });
    EXPECT_EQ(RunParametersCommand(&owner, m_params, calculate), IDOK);
    EXPECT_EQ(nRuns, 1);
    EXPECT_TRUE(SameParamBits(m_params, before));

    WhenModal<CDataDlg>([](CDataDlg* dialog) {
        dialog->Items().ItemAs<QLineEdit>(IDC_PARTICLES)->setText("120");
        dialog->SendCommand(IDOK);
    });
    EXPECT_EQ(RunParametersCommand(&owner, m_params, calculate), IDOK);
    EXPECT_EQ(nRuns, 2);
    EXPECT_EQ(paramsAtRun.m_nParticles, 120);
}

TEST_F(DataDlgTest, EnterConfirmsAndEscapeCancels) {
    Open();
    Type(IDC_HARMONICS, "7");
    QTest::keyClick(Edit(IDC_HARMONICS), Qt::Key_Return);
    EXPECT_EQ(m_dlg->result(), IDOK);
    EXPECT_EQ(m_params.m_nHarmonics, 7);

    Open();
    Type(IDC_HARMONICS, "9");
    QTest::keyClick(Edit(IDC_HARMONICS), Qt::Key_Escape);
    EXPECT_EQ(m_dlg->result(), IDCANCEL);
    EXPECT_EQ(m_params.m_nHarmonics, 7);
    EXPECT_TRUE(m_boxes.Seen().empty());
}

}  // namespace
