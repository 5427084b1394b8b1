// The heat report viewer, headless: printing and previewing both open the
// report in a window of its own beside the race window (not modal), with
// the page's text decoded by its own encoding, its pictures found beside
// it and the file name as the title; a report that cannot be read opens
// nothing; the windows go with their owner.

#include "gui/race/HeatReportViewer.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets a new temporary folder, a shown owner window and a viewer. The members are
// destroyed in reverse order of declaration: the viewer goes while the owner still lives, and the
// folder is removed last.
class HeatReportViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        owner_ = std::make_unique<QWidget>();
        owner_->show();
    }

    // The QFile closes as it leaves scope, so the bytes are on disk before a viewer opens the
    // path. The check is an EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    QString Write(const QString &name, const QByteArray &bytes) const
    {
        const QString path = folder_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A page in the encoding, naming a picture beside it.
    static QString Page(const char *charset)
    {
        // The charset is only declared here; the caller must encode the returned text to match it.
        return QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=%1\">"
                              "</head><body><h1>Qualifying \u2013 Heat 2</h1><p>J\u00fcrgen M\u00fcller 12 laps</p>"
                              "<img src=\"logo.png\"></body></html>")
            .arg(QLatin1String(charset));
    }

    static QTextBrowser *Browser(QDialog *window) { return window->findChild<QTextBrowser *>(QStringLiteral("tbReport")); }

    QTemporaryDir folder_;
    std::unique_ptr<QWidget> owner_;
    TRace_HeatReportViewer viewer_;
};

TEST_F(HeatReportViewerTest, PrintAndPreviewShowTheReportInAWindowBesideTheRaceWindow)
{
    QImage logo(4, 4, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    ASSERT_TRUE(logo.save(folder_.filePath(QStringLiteral("logo.png")), "PNG"));
    // The encoder keeps state and writes the byte order mark only ahead of its first output, so it
    // serves one page.
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    struct TCase {
        const char *name;
        QByteArray bytes;
        bool print;
    };
    const TCase cases[] = {
        {"Heat_Q2.html", Page("utf-8").toUtf8(), false},
        {"Heat_Q2_utf16.html", QByteArray(utf16(Page("utf-16"))), true},
        {"Heat_Q2_latin1.html", Page("windows-1252").toLatin1(), true},
    };
    // Windows are not closed between cases, so the list must grow 1, 2, 3 and the newest stands
    // last.
    int opened = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(QString::fromLatin1(c.name), c.bytes);
        if (c.print)
            viewer_.PrintHeatReport(owner_.get(), path, 7);
        else
            viewer_.PreviewHeatReport(owner_.get(), path, 7);

        ASSERT_EQ(viewer_.OpenWindows().size(), ++opened);
        QDialog *window = viewer_.OpenWindows().back();
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isModal());
        EXPECT_EQ(window->parentWidget(), owner_.get());
        EXPECT_TRUE(window->windowTitle().contains(QString::fromLatin1(c.name)));
        QTextBrowser *browser = Browser(window);
        ASSERT_NE(browser, nullptr);
        const QString text = browser->toPlainText();
        EXPECT_TRUE(text.contains(QStringLiteral("J\u00fcrgen M\u00fcller 12 laps"))) << text.toStdString();
        // The dash in the heading is left out of the check because Latin-1 has no such character,
        // so toLatin1() cannot carry it.
        EXPECT_TRUE(text.contains(QStringLiteral("Heat 2")));
        // The picture is found beside the page.
        EXPECT_EQ(browser->searchPaths(), QStringList{QDir(folder_.path()).absolutePath()});
        const QVariant picture = browser->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("logo.png")));
        EXPECT_TRUE(picture.isValid());
        // The resource comes back as the file's raw bytes, so the PNG signature proves that the
        // picture itself was read.
        EXPECT_EQ(picture.toByteArray().left(4), QByteArray("\x89PNG", 4));
    }
    // The owner is not blocked: it takes input while the windows are open.
    EXPECT_TRUE(owner_->isEnabled());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The windows go with the race window.
    QPointer<QDialog> first = viewer_.OpenWindows().front();
    // Deleting the owner deletes its child windows at once. The viewer is still alive here and
    // must drop them from its list.
    owner_.reset();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(viewer_.OpenWindows().isEmpty());
}

TEST_F(HeatReportViewerTest, AReportThatCannotBeReadOpensNothing)
{
    const QString missing = folder_.filePath(QStringLiteral("missing.html"));
    const QString folder = folder_.filePath(QStringLiteral("a_folder.html"));
    // A folder with a page's name exists, yet cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString &path : {missing, folder, QString()}) {
        viewer_.PreviewHeatReport(owner_.get(), path, 8);
        viewer_.PrintHeatReport(owner_.get(), path, 8);
        EXPECT_EQ(viewer_.ShowReport(nullptr, path), nullptr);
    }
    // This list also covers windows without a parent, which the search below the owner would miss.
    EXPECT_TRUE(viewer_.OpenWindows().isEmpty());
    EXPECT_TRUE(owner_->findChildren<QDialog *>().isEmpty());
}

TEST_F(HeatReportViewerTest, AClosedWindowIsFreedAndTheViewerClosesThoseLeft)
{
    const QString path = Write(QStringLiteral("Heat_F1.html"), Page("utf-8").toUtf8());
    auto viewer = std::make_unique<TRace_HeatReportViewer>();
    QPointer<QDialog> closed = viewer->ShowReport(owner_.get(), path);
    // Without an owner no parent will delete this window, which leaves that to the viewer.
    QPointer<QDialog> left = viewer->ShowReport(nullptr, path);
    ASSERT_FALSE(closed.isNull());
    ASSERT_FALSE(left.isNull());
    EXPECT_EQ(left->parentWidget(), nullptr);

    closed->close();
    // The closed window is freed by a deferred delete; no event loop runs here, so it has to be
    // delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    EXPECT_EQ(viewer->OpenWindows(), QList<QDialog *>{left.data()});

    viewer.reset();
    // No events are pumped before this check, so the viewer's destructor must delete the window
    // directly.
    EXPECT_TRUE(left.isNull());
}

} // namespace
