// The graph window on its own: painting at any size, holding the picture
// during a run, and the two exports with their failure reports.

#include <cstring>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/UiTestSupport.h"
#include "graphs/qt/GraphBox.h"
#include "model/CalcParams.h"
#include "model/Calculation.h"

namespace {

// A message's first line: the message; a save failure's second line names
// the file and the system's reason.
inline QString FirstLine(const QString& text) {
    return text.section(QChar('\n'), 0, 0);
}
inline QString ReasonLine(const QString& text) {
    return text.section(QChar('\n'), 1);
}

// A run of the defaults handed to a graph window.
class GraphBoxTest : public testing::Test {
protected:
    void SetUp() override {
        SetDefaultParams(m_params);
        m_box.setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_box.resize(302, 202);
        m_box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_box));
        CNullProgress progress;
        RunCalculation(m_params, m_results, progress, GRAPH_PHASE, m_box);
    }

    struct CNullProgress final : IProgressSink {
        void SetRange(int32_t, int32_t) override {}
        void SetPos(int32_t) override {}
        void SetStatusText(std::string_view) override {}
    };

    QImage Screen() {
        return m_box.grab(m_box.contentsRect()).toImage().convertToFormat(QImage::Format_RGB32);
    }

    static std::vector<char> ReadAll(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }

    CCalcParams m_params;
    CCalcResults m_results;
    CGraphBox m_box;
};

TEST_F(GraphBoxTest, ZeroSizePaintsNothingAndDoesNotFail) {
    for (const QSize size : {QSize(2, 150), QSize(150, 2), QSize(0, 0)}) {
        m_box.resize(size);
        m_box.repaint();
        EXPECT_TRUE(m_box.PictureSize().isEmpty());
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.bmp");
    m_box.ExportBitmap(path);
    EXPECT_EQ(std::filesystem::file_size(path.toStdString()), 54u);
}

TEST_F(GraphBoxTest, HeldPictureDuringARunNeverReadsTheArrays) {
    QTest::qWait(10);
    const QImage before = Screen();
    m_box.HoldPicture();
    FreeResults(m_results);  // what a run does first
    m_box.repaint();
    EXPECT_EQ(Screen(), before);
    // The hand-over ends the hold.
    CNullProgress progress;
    m_params.m_adModulation[0] = 0.2;
    RunCalculation(m_params, m_results, progress, GRAPH_PHASE, m_box);
    m_box.repaint();
    EXPECT_NE(Screen(), before);
}

TEST_F(GraphBoxTest, BitmapExportIsThePictureOnTheScreen) {
    QTest::qWait(10);
    QTemporaryDir dir;
    const QString path = dir.filePath("graph.bmp");
    {
        std::ofstream old(path.toStdString(), std::ios::binary);
        old << "an older file";
    }
    m_box.ExportBitmap(path);
    const std::vector<char> bytes = ReadAll(path.toStdString());
    // 300 × 200 pixels inside the edge: rows of 900 bytes.
    ASSERT_EQ(bytes.size(), 54u + 900u * 200u);
    QImage file;
    ASSERT_TRUE(file.load(path, "BMP"));
    EXPECT_EQ(file.convertToFormat(QImage::Format_RGB32), Screen());
}

TEST_F(GraphBoxTest, MetafileExportWritesAPicture) {
    QTemporaryDir dir;
    const QString path = dir.filePath("graph.emf");
    m_box.ExportMetafile(path);
    const std::vector<char> bytes = ReadAll(path.toStdString());
    ASSERT_GT(bytes.size(), 108u);
    EXPECT_EQ(bytes[0], 1);  // EMR_HEADER
    EXPECT_EQ(std::string(bytes.data() + 40, 4), std::string(" EMF"));
}

TEST_F(GraphBoxTest, ExportFailuresAreReportedInTheirOwnWords) {
    QTemporaryDir dir;
    const QString missing = dir.filePath("no/such/folder/graph");
    struct Case {
        bool bitmap;
        const char* text;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {{true, "Ошибка создания файла", QMessageBox::Critical},
                          {false, "Файл не сохранен...", QMessageBox::NoIcon}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CSeenBox seen;
        RecordNextMessageBox(&seen);
        if (c.bitmap) {
            m_box.ExportBitmap(missing + ".bmp");
        } else {
            m_box.ExportMetafile(missing + ".emf");
        }
        ASSERT_TRUE(seen.m_bSeen);
        EXPECT_EQ(seen.m_caption, QString("Ошибка"));
        EXPECT_EQ(FirstLine(seen.m_text), QString(QString(c.text)));
        EXPECT_EQ(seen.m_icon, c.icon);
        EXPECT_EQ(seen.m_owner, &m_box);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.filePath("no").toStdString()));
}

}  // namespace
