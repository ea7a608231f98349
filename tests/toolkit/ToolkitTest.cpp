// The toolkit layer: dialog units, the resize pass, templates built into
// widgets, commands, links and the up-down control.

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include <QAction>
#include <QActionGroup>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>

#include <gtest/gtest.h>

#include "model/ModelSettings.h"

#include "graphs/GraphKinds.h"
#include "res/Art.h"
#include "res/Resources.h"
#include "tests/support/UiTestSupport.h"
#include "toolkit/Commands.h"
#include "toolkit/DialogBuilder.h"
#include "toolkit/DialogResize.h"
#include "toolkit/DialogUnits.h"
#include "toolkit/HyperLink.h"
#include "toolkit/ScreenFit.h"
#include "toolkit/UpDown.h"

namespace {

TEST(DialogUnits, MulDivRoundsHalvesAwayFromZero) {
    struct Case {
        int32_t a, b, c, expected;
    };
    const Case cases[] = {
        {392, 7, 4, 686},
        {298, 14, 8, 522},
        {283, 13, 8, 460},
        {79, 6, 4, 119},
        {-4, 7, 4, -7},
        {-5, 6, 4, -8},
        {5, -6, 4, -8},
        {-5, -6, 4, 8},
        {1, 1, 3, 0},
        {2, 1, 3, 1},
        {7, 1, 0, -1},
        {-7, 1, 2, -4},
        {2000000000, 3, 4, 1500000000},  // the product needs 64 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " * " << c.b << " / " << c.c);
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected);
    }
}

TEST(DialogUnits, BaseUnitsFromTheLettersAndTheHeight) {
    struct Case {
        int32_t width, height;
        CBaseUnits expected;
    };
    const Case cases[] = {
        {385, 14, {7, 14}},  // 9-point sans serif: 385 / 52 = 7.4
        {313, 13, {6, 13}},  // 8-point classic dialog font: 6.02
        {338, 16, {7, 16}},  // 6.5 rounds up
        {337, 16, {6, 16}},  // 6.48 rounds down
        {0, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(ComputeBaseUnits(c.width, c.height), c.expected);
    }
    const CDialogUnits units(CBaseUnits{6, 13});
    EXPECT_EQ(units.MapRect(-4, 16, 399, 255), QRect(-6, 26, 599, 414));
    EXPECT_EQ(units.MapSize(392, 298), QSize(588, 484));
}

// The main window's controls converted with base units 6 × 13 (pixels).
std::map<int32_t, CEdgeRect> MainRects(const CDialogUnits& units) {
    std::map<int32_t, CEdgeRect> rects;
    for (const CDlgControl& c : g_tplMainDlg.m_controls) {
        const QRect r = units.MapRect(c.m_x, c.m_y, c.m_cx, c.m_cy);
        rects[c.m_nId] = CEdgeRect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
    }
    return rects;
}

TEST(DialogResize, MainWindowMapOnTheTemplateGeometry) {
    const CDialogUnits units(CBaseUnits{6, 13});
    const std::map<int32_t, CEdgeRect> initial = MainRects(units);
    // Recorded: client 588 × 484; buttons at x 0, 117, 234, 351, 468, y 460 … 483.
    const CDlgResizeLayout layout(g_resizeMainDlg, 588, 484, initial);

    struct Case {
        int32_t cx, cy;
        int32_t buttonLeft[5], buttonRight[5];
        int32_t buttonTop;
        CEdgeRect graph;
        int32_t rowLeft[3], rowRight[3];  // title, status, progress
        int32_t rowTop;
    };
    const Case cases[] = {
        // The recorded size gives the recorded layout.
        {588,
         484,
         {0, 117, 234, 351, 468},
         {114, 231, 348, 465, 587},
         460,
         {-6, 26, 593, 440},
         {57, 357, 422},
         {354, 419, 587},
         442},
        // Wider and taller: the buttons share the growth, each keeping its gap of 3.
        {688,
         534,
         {0, 137, 274, 411, 548},
         {134, 271, 408, 545, 687},
         510,
         {-6, 26, 693, 490},
         {57, 414, 491},
         {411, 488, 687},
         492},
        // Narrower than the template: the graph overhangs, the buttons shrink.
        {201,
         484,
         {0, 40, 80, 120, 159},
         {37, 77, 117, 156, 200},
         460,
         {-6, 26, 206, 440},
         {57, 138, 155},
         {135, 152, 200},
         442},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << " x " << c.cy);
        std::map<int32_t, CEdgeRect> rects = initial;
        ASSERT_TRUE(layout.Place(SizeChange::Restored, c.cx, c.cy, rects));
        const int32_t buttons[] = {ID_PARAMETERS, ID_OPEN, ID_SAVE, ID_ABOUT, ID_EXIT};
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(buttons[i]);
            EXPECT_EQ(rects[buttons[i]], (CEdgeRect{c.buttonLeft[i], c.buttonTop, c.buttonRight[i],
                                                    c.buttonTop + 23}));
        }
        EXPECT_EQ(rects[IDC_GRAPH], c.graph);
        const int32_t row[] = {IDC_GRAPH_TITLE, IDC_STATUS, IDC_PROGRESS};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(row[i]);
            EXPECT_EQ(rects[row[i]],
                      (CEdgeRect{c.rowLeft[i], c.rowTop, c.rowRight[i], c.rowTop + 16}));
        }
        EXPECT_EQ(rects[IDC_GRAPHS_LABEL], (CEdgeRect{0, c.rowTop, 54, c.rowTop + 16}));
    }
}

TEST(DialogResize, MinimisingLeavesTheLayoutAlone) {
    const CDialogUnits units(CBaseUnits{6, 13});
    const std::map<int32_t, CEdgeRect> initial = MainRects(units);
    const CDlgResizeLayout layout(g_resizeMainDlg, 588, 484, initial);
    std::map<int32_t, CEdgeRect> rects = initial;
    ASSERT_TRUE(layout.Place(SizeChange::Maximized, 1000, 700, rects));
    const std::map<int32_t, CEdgeRect> maximised = rects;
    EXPECT_FALSE(layout.Place(SizeChange::Minimized, 0, 0, rects));
    EXPECT_EQ(rects, maximised);
    // Restoring lays out again from the recorded geometry.
    ASSERT_TRUE(layout.Place(SizeChange::Restored, 588, 484, rects));
    EXPECT_EQ(rects, initial);
}

TEST(DialogResize, MovingEntriesAndVerticalGroups) {
    // Two controls stacked in a vertical group; a third moves right with the edge.
    const std::map<int32_t, CEdgeRect> initial = {
        {1, {10, 0, 50, 40}}, {2, {10, 50, 50, 100}}, {3, {60, 10, 90, 30}}};
    const CDlgResizeEntry map[] = {{DLSZ_BEGIN_GROUP, 0},
                                   {1, DLSZ_SIZE_Y},
                                   {2, DLSZ_SIZE_Y},
                                   {DLSZ_END_GROUP, 0},
                                   {3, DLSZ_MOVE_X}};
    const CDlgResizeLayout layout(map, 100, 100, initial);
    std::map<int32_t, CEdgeRect> rects = initial;
    ASSERT_TRUE(layout.Place(SizeChange::Restored, 120, 200, rects));
    // Box 0 … 100 grows to 200: member 1 to 0 … 80, member 2 to 100 … 200, and
    // member 1's bottom keeps the recorded gap of 10 to member 2.
    EXPECT_EQ(rects[1], (CEdgeRect{10, 0, 50, 90}));
    EXPECT_EQ(rects[2], (CEdgeRect{10, 100, 50, 200}));
    EXPECT_EQ(rects[3], (CEdgeRect{80, 10, 110, 30}));
}

TEST(DialogBuilder, ControlsAtTheirConvertedPlacesInTabOrder) {
    QWidget client;
    const CDialogUnits units(CBaseUnits{6, 13});
    const CDialogItems items = BuildDialogControls(g_tplMainDlg, &client, units);
    ASSERT_EQ(items.InOrder().size(), g_tplMainDlg.m_controls.size());
    for (const CDlgControl& c : g_tplMainDlg.m_controls) {
        SCOPED_TRACE(c.m_nId);
        QWidget* widget = items.Item(c.m_nId);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), units.MapRect(c.m_x, c.m_y, c.m_cx, c.m_cy));
        EXPECT_EQ(CDialogItems::IdOf(widget), c.m_nId);
    }
    EXPECT_EQ(items.ItemAs<QPushButton>(ID_SAVE)->text(), QString("&Сохранить..."));
    EXPECT_EQ(items.ItemAs<QLabel>(IDC_STATUS)->text(), QString("Расчет"));
    EXPECT_EQ(items.ItemAs<QLabel>(IDC_STATUS)->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    // Tab goes through the five buttons in template order, nothing else.
    const int32_t order[] = {ID_PARAMETERS, ID_OPEN, ID_SAVE, ID_ABOUT, ID_EXIT, ID_PARAMETERS};
    for (int i = 0; i + 1 < 6; ++i) {
        QWidget* next = items.Item(order[i])->nextInFocusChain();
        while (!(next->focusPolicy() & Qt::TabFocus)) {
            next = next->nextInFocusChain();
        }
        EXPECT_EQ(next, items.Item(order[i + 1]));
    }
    EXPECT_EQ(items.Item(IDC_GRAPH)->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(items.Item(IDC_PROGRESS)->focusPolicy(), Qt::NoFocus);

    // A substitute takes the control's place and its edge.
    QWidget other;
    auto* mine = new QFrame;
    const CDialogItems again =
        BuildDialogControls(g_tplMainDlg, &other, units, {{IDC_GRAPH, mine}});
    EXPECT_EQ(again.Item(IDC_GRAPH), mine);
    EXPECT_EQ(mine->parentWidget(), &other);
    EXPECT_EQ(mine->geometry(), QRect(-6, 26, 599, 414));
    EXPECT_EQ(mine->frameWidth(), 1);
}

TEST(DialogBuilder, GroupBoxesLieBelowTheirSiblings) {
    CTemplateDialog dialog(g_tplAboutDlg, nullptr);
    QGroupBox* group = nullptr;
    for (QWidget* w : dialog.Items().InOrder()) {
        if (auto* g = qobject_cast<QGroupBox*>(w)) {
            group = g;
        }
    }
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).first(), group);
    EXPECT_TRUE(group->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(dialog.size(), TemplateClientSize(g_tplAboutDlg, dialog.Units()));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
}

TEST(DialogBuilder, EnterEscapeAndButtonsEndATemplateDialog) {
    struct Case {
        const char* how;
        int expected;
    };
    const Case cases[] = {
        {"enter", IDOK}, {"escape", IDCANCEL}, {"click", IDOK}, {"close", IDCANCEL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        CTemplateDialog dialog(g_tplAboutDlg, nullptr);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const std::string how = c.how;
        if (how == "enter") {
            QTest::keyClick(&dialog, Qt::Key_Return);
        } else if (how == "escape") {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else if (how == "click") {
            QTest::mouseClick(dialog.GetDlgItem(IDOK), Qt::LeftButton);
        } else {
            dialog.close();
        }
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), c.expected);
    }
}

TEST(DialogBuilder, CentredOverTheOwnerAndKeptInTheWorkArea) {
    const QRect work(0, 0, 1000, 800);
    const QSize size(200, 100);
    EXPECT_EQ(CTemplateDialog::CenteredPosition(QRect(100, 100, 400, 300), size, work),
              QPoint(200, 200));
    // Pushed left and up by the right and bottom edges, then right and down.
    EXPECT_EQ(CTemplateDialog::CenteredPosition(QRect(900, 750, 100, 100), size, work),
              QPoint(800, 700));
    EXPECT_EQ(CTemplateDialog::CenteredPosition(QRect(-300, -300, 100, 100), size, work),
              QPoint(0, 0));
    EXPECT_EQ(CTemplateDialog::CenteredPosition(QRect(0, 0, 100, 100), QSize(1200, 900), work),
              QPoint(0, 0));
}

TEST(Commands, MenuButtonsAndToolbarShareOneCheckedGraphKind) {
    QWidget window;
    CCommandTable commands;
    const int32_t kinds[] = {ID_GRAPH_PHASE, ID_GRAPH_VELOCITY, ID_GRAPH_HARMONICS};
    commands.MakeExclusiveGroup(kinds);
    QMenuBar* menu = BuildMenuBar(g_menuMain, commands, &window);
    QToolBar* toolbar = BuildToolBar(g_toolBarMain, commands, ToolBarIcon, &window);
    QSignalSpy sent(&commands, &CCommandTable::Command);

    ASSERT_EQ(menu->actions().size(), 3);
    // "Модель" beside "Графики": an item per named value and per real setting
    // of the table of settings, the first with a check mark of its own, off.
    EXPECT_EQ(menu->actions()[2]->text(), QString("&Модель"));
    QMenu* model = menu->actions()[2]->menu();
    qsizetype nModelItems = 0;
    for (const CModelSettingField& field : ModelSettingFields()) {
        if (field.m_kind == SettingKind::Real) {
            ++nModelItems;
            continue;
        }
        for (const CSettingValue& value : field.m_values)
            nModelItems += value.m_szMenuRu != nullptr ? 1 : 0;
    }
    ASSERT_EQ(model->actions().size(), nModelItems);
    EXPECT_EQ(model->actions()[0], commands.Action(ID_MODEL_TRAIN));
    EXPECT_EQ(model->actions()[0]->text(), QString("&Соседние периоды (цуг сгустков)"));
    EXPECT_TRUE(model->actions()[0]->isCheckable());
    EXPECT_FALSE(model->actions()[0]->isChecked());
    QMenu* file = menu->actions()[0]->menu();
    ASSERT_EQ(file->actions().size(), 7);
    EXPECT_FALSE(file->actions()[1]->isEnabled());  // "&Рассчитать..." is grayed
    EXPECT_EQ(CCommandTable::IdOf(file->actions()[2]), ID_OPTIMISE);
    EXPECT_TRUE(file->actions()[4]->isSeparator());
    EXPECT_TRUE(commands.Action(ID_GRAPH_PHASE)->isChecked());

    // The toolbar: Parameters, Open, Save, a separator, one button per graph
    // kind, a separator, About and Exit: the same actions as the menu.
    const QList<QAction*> items = toolbar->actions();
    ASSERT_EQ(items.size(), qsizetype(GraphKinds().size()) + 7);
    for (int i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        const int32_t id = g_toolBarMain.m_commands[i];
        EXPECT_EQ(items[i]->isSeparator(), id == 0);
        if (id != 0) {
            EXPECT_EQ(items[i], commands.Action(id));
            QWidget* button = toolbar->widgetForAction(items[i]);
            EXPECT_EQ(button->size(), QSize(23, 23));
            QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
            QCoreApplication::sendEvent(button, &help);
            EXPECT_FALSE(QToolTip::isVisible());
        }
    }
    EXPECT_EQ(commands.Action(ID_SAVE)->text(), QString("&Сохранить"));
    EXPECT_FALSE(commands.Action(ID_SAVE)->isIconVisibleInMenu());

    // A toolbar click checks the velocity kind; the menu item is the same action.
    QTest::mouseClick(toolbar->widgetForAction(commands.Action(ID_GRAPH_VELOCITY)), Qt::LeftButton);
    EXPECT_TRUE(commands.Action(ID_GRAPH_VELOCITY)->isChecked());
    EXPECT_FALSE(commands.Action(ID_GRAPH_PHASE)->isChecked());
    EXPECT_TRUE(
        qobject_cast<QToolButton*>(toolbar->widgetForAction(commands.Action(ID_GRAPH_VELOCITY)))
            ->isChecked());
    // Choosing the kind shown again keeps its check mark.
    commands.Send(ID_GRAPH_VELOCITY);
    EXPECT_TRUE(commands.Action(ID_GRAPH_VELOCITY)->isChecked());
    // A grayed command sends nothing.
    commands.Send(ID_CALCULATE);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0][0].toInt(), ID_GRAPH_VELOCITY);
    EXPECT_EQ(sent[1][0].toInt(), ID_GRAPH_VELOCITY);
}

// The graph menu and the toolbar's kind buttons come from the table of graph
// kinds: one item and one button per entry, in its order, with its image,
// and no kind's command is another command of the window.
TEST(Commands, EveryGraphKindHasItsMenuItemButtonAndImage) {
    const CMenuPopupDef& graphs = g_menuMain[1];
    // The kinds' items, then a separator, the SI view and the frequency range.
    ASSERT_EQ(graphs.m_items.size(), GraphKinds().size() + 3);
    // The window's other commands: every item but the kinds', every button
    // outside the kinds' places and the ids kept for the menu "Модель".  A
    // kind given one of them would share its action.
    std::vector<int32_t> others;
    for (const CMenuPopupDef& popup : g_menuMain) {
        const size_t first = &popup == &graphs ? GraphKinds().size() : 0;
        for (size_t k = first; k < popup.m_items.size(); ++k) {
            if (popup.m_items[k].m_nCommand != 0)
                others.push_back(popup.m_items[k].m_nCommand);
        }
    }
    for (size_t i = 0; i < g_toolBarMain.m_commands.size(); ++i) {
        const bool bKindsPlace =
            i > size_t(IMG_GRAPH_FIRST) && i <= size_t(IMG_GRAPH_FIRST) + GraphKinds().size();
        if (!bKindsPlace && g_toolBarMain.m_commands[i] != 0)
            others.push_back(g_toolBarMain.m_commands[i]);
    }
    for (int32_t nId = ID_MODEL_FIRST; nId <= ID_MODEL_LAST; ++nId)
        others.push_back(nId);
    ASSERT_NE(std::count(others.begin(), others.end(), ID_OPTIMISE), 0);
    for (size_t i = 0; i < GraphKinds().size(); ++i) {
        const CGraphKindDef& kind = GraphKinds()[i];
        SCOPED_TRACE(kind.m_szName);
        EXPECT_STREQ(graphs.m_items[i].m_szText, kind.m_command.m_szMenuText);
        EXPECT_EQ(graphs.m_items[i].m_nCommand, kind.m_command.m_nId);
        EXPECT_EQ(g_toolBarMain.m_commands[IMG_GRAPH_FIRST + 1 + i], kind.m_command.m_nId);
        EXPECT_FALSE(GraphKindIcon(kind.m_command.m_szIcon).isNull());
        EXPECT_EQ(ToolBarIcon(IMG_GRAPH_FIRST + int(i)).pixmap(QSize(16, 16), 1.0).toImage(),
                  GraphKindIcon(kind.m_command.m_szIcon).pixmap(QSize(16, 16), 1.0).toImage());
        EXPECT_EQ(std::count(others.begin(), others.end(), kind.m_command.m_nId), 0);
    }
    EXPECT_EQ(FindGraphCommand(ID_GRAPH_PHASE)->m_kind, GRAPH_PHASE);
    EXPECT_EQ(FindGraphCommand(ID_GRAPH_VELOCITY)->m_kind, GRAPH_VELOCITY);
    EXPECT_EQ(FindGraphCommand(ID_GRAPH_HARMONICS)->m_kind, GRAPH_HARMONICS);
    EXPECT_TRUE(GraphKindIcon("no such image").isNull());
}

TEST(Art, ImagesAreDrawnAtTheDevicePixelRatio) {
    for (int i = 0; i < IMG_COUNT; ++i) {
        SCOPED_TRACE(i);
        const QIcon icon = ToolBarIcon(i);
        const QImage one = icon.pixmap(QSize(16, 16), 1.0).toImage();
        const QImage two = icon.pixmap(QSize(16, 16), 2.0).toImage();
        EXPECT_EQ(one.size(), QSize(16, 16));
        EXPECT_EQ(two.size(), QSize(32, 32));
        int opaque = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                opaque += qAlpha(one.pixel(x, y)) == 255;
            }
        }
        EXPECT_GT(opaque, 20);
        for (int j = 0; j < i; ++j) {
            EXPECT_NE(ToolBarIcon(j).pixmap(QSize(16, 16), 1.0).toImage(), one) << j;
        }
    }
    EXPECT_TRUE(ToolBarIcon(IMG_COUNT).isNull());
    const QIcon app = ApplicationIcon();
    // The large icon is its own drawing, not the small one enlarged.
    const QImage small = app.pixmap(QSize(16, 16), 1.0).toImage().scaled(32, 32);
    const QImage large = app.pixmap(QSize(32, 32), 1.0).toImage();
    EXPECT_NE(small.convertToFormat(QImage::Format_ARGB32),
              large.convertToFormat(QImage::Format_ARGB32));
    EXPECT_TRUE(LoadIconResource("NONE").isNull());
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
TEST(HyperLink, VisitedOnlyWhenTheOpenerSucceededAndTheWindowKeepsRunning) {
    QWidget window;
    auto* link = new CHyperLink(&window);
    link->setText("Кафедра");
    link->setGeometry(0, 0, 200, 20);
    link->SetTarget("https://www.example.org/a/");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), CHyperLink::LinkColour());

    // Over the text: the hand; beside it: no link.
    QTest::mouseMove(link, link->LinkRect().center());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    CFakeOpener opener(0, 300);
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(190, 10));
    QTest::qWait(50);
    EXPECT_TRUE(opener.Opened().isEmpty());

    // The click returns at once; the link turns visited when the opener ends well.
    QSignalSpy ended(link, &CHyperLink::NavigationEnded);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(link, Qt::LeftButton, {}, link->LinkRect().center());
    EXPECT_LT(clock.elapsed(), 250) << "the window waited for the opener";
    EXPECT_FALSE(link->IsVisited());
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(ended.front().front().toBool(), true);
    EXPECT_EQ(opener.Opened(), QStringList({"https://www.example.org/a/"}));
    EXPECT_TRUE(link->IsVisited());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), CHyperLink::VisitedColour());

    // An opener that fails ("no method available") leaves the link unvisited.
    auto* mail = new CHyperLink(&window);
    mail->setText("x");
    mail->SetTarget("mailto:svch@example.org");
    opener.SetExitCode(3);
    QSignalSpy failed(mail, &CHyperLink::NavigationEnded);
    mail->Navigate();
    ASSERT_TRUE(failed.wait(10000));
    EXPECT_EQ(failed.front().front().toBool(), false);
    EXPECT_FALSE(mail->IsVisited());
    EXPECT_EQ(mail->palette().color(QPalette::WindowText), CHyperLink::LinkColour());
}
#endif

TEST(ScreenFit, WindowsShrinkAndMoveIntoTheAvailableArea) {
    // An area below a 30-pixel panel, frames of 10 × 30 pixels.
    const QRect area(0, 30, 900, 480);
    const QSize frame(10, 30);
    struct Case {
        const char* what;
        QSize client;
        std::optional<QPoint> at;
        QRect placed;  // frame's top-left, client size
    };
    const Case cases[] = {
        {"fits: centred", {400, 200}, std::nullopt, {245, 155, 400, 200}},
        {"too tall: shrunk to the area, title bar at its top", {600, 600}, std::nullopt,
         {145, 30, 600, 450}},
        {"too wide and tall", {1200, 700}, std::nullopt, {0, 30, 890, 450}},
        {"kept where it is when inside", {400, 200}, QPoint(20, 40), {20, 40, 400, 200}},
        {"moved in from beyond the bottom right", {400, 200}, QPoint(800, 400), {490, 280, 400, 200}},
        {"moved in from above the top left", {400, 200}, QPoint(-50, -20), {0, 30, 400, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FitWindow(area, frame, c.client, c.at), c.placed);
    }
}

TEST(UpDown, StepsWithinItsRangeFromTheBuddysNumber) {
    QWidget window;
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(10, 10, 60, 24);
    auto* spin = new CUpDown(&window);
    spin->setGeometry(0, 0, 16, 10);
    spin->AttachBuddy(edit, true, true, true);
    spin->SetRange(2, 10);
    EXPECT_EQ(edit->geometry(), QRect(10, 10, 44, 24));
    EXPECT_EQ(spin->geometry(), QRect(54, 10, 16, 24));

    edit->setText("5");
    bool error = true;
    EXPECT_EQ(spin->GetPos(&error), 5);
    EXPECT_FALSE(error);
    edit->setText("11");  // not within the range: the last valid position stands
    EXPECT_EQ(spin->GetPos(&error), 5);
    EXPECT_TRUE(error);
    spin->Step(1);
    EXPECT_EQ(edit->text(), QString("6"));

    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->text(), QString("5"));
    for (int i = 0; i < 10; ++i) {
        spin->Step(1);
    }
    EXPECT_EQ(edit->text(), QString("10"));
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(edit, Qt::Key_Down);
    }
    EXPECT_EQ(edit->text(), QString("2"));
    // At the end of the range the buddy is not rewritten.
    edit->setText(" 2 ");
    spin->Step(-1);
    EXPECT_EQ(edit->text(), QString(" 2 "));
}

}  // namespace

