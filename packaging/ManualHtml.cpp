// Makes the HTML manual that the window's F1 opens from the project's
// Markdown: every page under ROOT/docs becomes OUTDIR/<its path>.html and its
// pictures are copied beside it; ROOT/README.md becomes OUTDIR/project.html.
// Links between these files point at their HTML (a link to anything else is
// kept as written), every heading carries the anchor GitHub gives it
// ("## Glossary" is #glossary), and a page's first heading is its title.
// Qt's own Markdown reader (GitHub dialect) does the conversion, so no other
// tool is needed.  Runs at build time on the offscreen platform.

#include <cstdio>
#include <map>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// GitHub's anchor of a heading: lower case, punctuation dropped, blanks as
// hyphens ("Building, installing" → "building-installing").
QString HeadingAnchor(const QString& heading) {
    QString anchor;
    for (const QChar c : heading.toLower()) {
        if (c.isLetterOrNumber() || c == '-' || c == '_')
            anchor += c;
        else if (c == ' ')
            anchor += '-';
    }
    return anchor;
}

// Source file (absolute, clean) → the file it becomes in the manual.
using CManualMap = std::map<QString, QString>;

// A link of `html` (written in `source`, going to `target`) to a file of
// the map, made relative to the target; others as they are.
QString RewriteLinks(const QString& html, const QString& source, const QString& target,
                     const CManualMap& files) {
    static const QRegularExpression link(QStringLiteral("(href|src)=\"([^\":#]+)(#[^\"]*)?\""));
    const QDir sourceDir = QFileInfo(source).dir();
    const QDir targetDir = QFileInfo(target).dir();
    QString out;
    qsizetype done = 0;
    for (const QRegularExpressionMatch& m : link.globalMatch(html)) {
        const QString resolved = QDir::cleanPath(sourceDir.absoluteFilePath(m.captured(2)));
        const auto found = files.find(resolved);
        if (found == files.end())
            continue;
        out += html.mid(done, m.capturedStart() - done);
        out += m.captured(1) + QStringLiteral("=\"") + targetDir.relativeFilePath(found->second) +
               m.captured(3) + '"';
        done = m.capturedEnd();
    }
    return out + html.mid(done);
}

bool WritePage(const QString& source, const QString& target, const CManualMap& files) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "klystron-manual-html: cannot read %s\n", qPrintable(source));
        return false;
    }
    QTextDocument document;
    document.setMarkdown(QString::fromUtf8(in.readAll()), QTextDocument::MarkdownDialectGitHub);
    QString title;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0 || block.text().isEmpty())
            continue;
        if (title.isEmpty())
            title = block.text();
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat anchor;
        anchor.setAnchor(true);
        anchor.setAnchorNames({HeadingAnchor(block.text())});
        cursor.mergeCharFormat(anchor);
    }
    // A page without a heading (a generated table) is titled by its name.
    document.setMetaInformation(QTextDocument::DocumentTitle,
                                title.isEmpty() ? QFileInfo(source).completeBaseName() : title);
    QString html = RewriteLinks(document.toHtml(), source, target, files);
    // The page's own style: a readable measure, the browser's text size (the
    // document carries the build machine's interface font), the code set apart.
    html.replace(QStringLiteral("</head>"),
                 QStringLiteral("<style>body{max-width:50em;margin:1em auto;padding:0 1em;"
                                "line-height:1.4;font-family:sans-serif!important;"
                                "font-size:medium!important}pre{background:#f4f4f4;padding:.5em}"
                                "img{max-width:100%}</style></head>"));
    QFile out(target);
    if (!QDir().mkpath(QFileInfo(target).path()) ||
        !out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(html.toUtf8()) < 0 ||
        !out.flush()) {
        std::fprintf(stderr, "klystron-manual-html: cannot write %s\n", qPrintable(target));
        return false;
    }
    return true;
}

bool CopyPicture(const QString& source, const QString& target) {
    QFile::remove(target);
    if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target)) {
        std::fprintf(stderr, "klystron-manual-html: cannot copy %s\n", qPrintable(source));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: klystron-manual-html ROOT OUTDIR\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QDir root(QString::fromLocal8Bit(argv[1]));
    const QDir docs(root.filePath(QStringLiteral("docs")));
    const QString outDir = QDir::cleanPath(QDir().absoluteFilePath(QString::fromLocal8Bit(argv[2])));
    CManualMap pages, pictures;
    QDirIterator it(docs.path(), {QStringLiteral("*.md"), QStringLiteral("*.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = QDir::cleanPath(QFileInfo(it.next()).absoluteFilePath());
        const QString relative = docs.relativeFilePath(source);
        if (source.endsWith(QStringLiteral(".md")))
            pages[source] = outDir + '/' + relative.chopped(3) + QStringLiteral(".html");
        else
            pictures[source] = outDir + '/' + relative;
    }
    const QString readme = QDir::cleanPath(root.absoluteFilePath(QStringLiteral("README.md")));
    if (QFileInfo::exists(readme))
        pages[readme] = outDir + QStringLiteral("/project.html");
    CManualMap files = pages;
    files.insert(pictures.begin(), pictures.end());
    for (const auto& [source, target] : pages) {
        if (!WritePage(source, target, files))
            return 1;
    }
    for (const auto& [source, target] : pictures) {
        if (!CopyPicture(source, target))
            return 1;
    }
    return 0;
}
