// Renders the program's icon, drawn by its own art code, as the PNG files of
// the desktop's icon theme: OUTDIR/hicolor/NxN/apps/klystron.png for every size
// given.  Runs at build time on the offscreen platform.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "res/Art.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: klystron-icon OUTDIR SIZE...\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QIcon icon = ApplicationIcon();
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int k = 2; k < argc; ++k) {
        const int size = std::atoi(argv[k]);
        if (size <= 0 || size > 1024) {
            std::fprintf(stderr, "klystron-icon: bad size %s\n", argv[k]);
            return 2;
        }
        const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(out).arg(size);
        QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
        if (image.size() != QSize(size, size)) {
            image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        if (!QDir().mkpath(folder) || !image.save(folder + "/klystron.png", "PNG")) {
            std::fprintf(stderr, "klystron-icon: cannot write %s\n", qPrintable(folder));
            return 3;
        }
    }
    return 0;
}
