#include "core/Help.h"

#include "WriteFile.h"
#include "common/IniFile.h"
#include "core/FormSetup.h"
#include "core/Language.h"
#include "core/MainWindowEvents.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Writes the INI text as the program writes its files (UTF-16 LE with mark).
void WriteIni(const QString &path, const QString &text) {
    TIniFile ini(path);
    ini.SetText(text);
    ASSERT_TRUE(ini.UpdateFile());
}

// The tree as text: each node's caption, its children in brackets.
QString Dump(QTreeWidgetItem *node) {
    QString text = node->text(0);
    if (node->childCount() > 0) {
        QStringList children;
        for (int i = 0; i < node->childCount(); ++i)
            children << Dump(node->child(i));
        text += u'(' + children.join(u' ') + u')';
    }
    return text;
}

QString Dump(const QTreeWidget *tree) {
    QStringList nodes;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        nodes << Dump(tree->topLevelItem(i));
    return nodes.join(u' ');
}

// An index entry as INI text; the caption text becomes "T" + text id.
QString Entry(const QString &key, int helpIndex, const QString &file, int item, int parent, int description) {
    return QStringLiteral("[%1]\nHelpIndex=%2\nFileName=%3\nItemIndex=%4\nParentItem=%5\nDescription=%6\n")
        .arg(key).arg(helpIndex).arg(file).arg(item).arg(parent).arg(description);
}

// A program folder with help pages in English and German and a help index.
class HelpTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString language = QStringLiteral("English");
    QString textPrefix = QStringLiteral("T");
    // Stands in for the main window: the dialog ids of the close messages.
    class TReceiver : public QObject {
    public:
        QList<int64_t> Closed;
        bool event(QEvent *event) override {
            if (TMainWindowEvent::Is(event, MainWindowMessage::DialogClosed)) {
                Closed.append(static_cast<TMainWindowEvent *>(event)->Param1());
                return true;
            }
            return QObject::event(event);
        }
    } receiver;
    TCore_HelpManager manager;

    QString Root() const { return dir.path() + u'/'; }
    QString Page(const QString &relative) const { return Root() + QStringLiteral("Help/") + relative; }

    void SetUp() override {
        for (const char *page : {"English/intro.htm", "English/races.htm", "English/drivers.htm",
                                 "German/intro.htm", "German/sub/deep.htm", "FileNotFound/intro.htm"})
            WriteFile(Page(QString::fromLatin1(page)),
                      QByteArray("<html><body><p>page ") + page + "</p></body></html>");
        WriteFile(Root() + QStringLiteral("secret.htm"), "<p>outside</p>");
    }

    void LoadIndex(const QString &text) {
        const QString path = Root() + QStringLiteral("Config/Help/help.ini");
        WriteIni(path, text);
        manager.Clear();
        manager.Load(path);
    }

    THelpEnvironment Environment() {
        THelpEnvironment env;
        env.ProgramFolder = dir.path();
        env.LanguageCode = [this] { return language; };
        env.GuiText = [this](int id) { return textPrefix + QString::number(id); };
        return env;
    }

    TDialogEnvironment Dialogs() {
        TDialogEnvironment dialogs;
        dialogs.MessageReceiver = &receiver;
        return dialogs;
    }

    static QString Shown(const TFlow_Help &help) {
        return help.Form()->wbHelp->source().toLocalFile();
    }
};

TEST_F(HelpTest, LoadKeepsFileOrderDefaultsAndAppends) {
    const QString path = Root() + QStringLiteral("a.ini");
    WriteIni(path, QStringLiteral("[Races]\nHelpIndex=12\nFileName=sub\\races.htm\nItemIndex=5\n"
                                  "ParentItem=2\nDescription=7\n"
                                  "[Empty]\n"
                                  "[Top]\nHelpIndex=-3\nDescription=2147483647\n"));
    manager.Load(path);
    ASSERT_EQ(manager.Count(), 3);

    const TQOR_Help *races = manager.Item(0);
    EXPECT_EQ(races->Key, QStringLiteral("Races"));
    EXPECT_EQ(races->HelpIndex, 12);
    EXPECT_EQ(races->FileName, QStringLiteral("sub/races.htm"));
    EXPECT_EQ(races->ItemIndex, 5);
    EXPECT_EQ(races->ParentItem, 2);
    EXPECT_EQ(races->CaptionTextId, 7 + 20479);

    const TQOR_Help *empty = manager.Item(1);
    EXPECT_EQ(empty->Key, QStringLiteral("Empty"));
    EXPECT_EQ(empty->HelpIndex, 0);
    EXPECT_TRUE(empty->FileName.isEmpty());
    EXPECT_EQ(empty->ItemIndex, 0);
    EXPECT_EQ(empty->ParentItem, 0);
    EXPECT_EQ(empty->CaptionTextId, 20479);

    // A description at the top of the range wraps instead of overflowing.
    EXPECT_EQ(manager.Item(2)->CaptionTextId, int32_t(uint32_t(2147483647) + 20479u));

    // A second file is appended; a missing one adds nothing.
    manager.Load(path);
    manager.Load(Root() + QStringLiteral("missing.ini"));
    EXPECT_EQ(manager.Count(), 6);
    manager.Clear();
    EXPECT_EQ(manager.Count(), 0);
}

TEST_F(HelpTest, LookUpsByHelpIndexAndParent) {
    LoadIndex(Entry("A", 5, "a.htm", 1, 0, 1) + Entry("B", 7, "b.htm", 2, 1, 2) +
              Entry("C", 5, "c.htm", 3, 1, 3) + Entry("D", 9, "d.htm", 4, 0, 4));

    // The first entry of a help index wins.
    EXPECT_EQ(manager.FindByHelpIndex(5)->Key, QStringLiteral("A"));
    EXPECT_EQ(manager.FindByHelpIndex(9)->Key, QStringLiteral("D"));
    EXPECT_EQ(manager.FindByHelpIndex(70), nullptr);

    EXPECT_TRUE(manager.HasChildren(0));
    EXPECT_TRUE(manager.HasChildren(1));
    EXPECT_FALSE(manager.HasChildren(2));
    const QList<const TQOR_Help *> children = manager.GetChildren(1);
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(children[0]->Key, QStringLiteral("B"));
    EXPECT_EQ(children[1]->Key, QStringLiteral("C"));
    EXPECT_TRUE(manager.GetChildren(3).isEmpty());

    EXPECT_EQ(TCore_HelpManager::GetHelpFilePath(*children[0], QStringLiteral("German")),
              QStringLiteral("German/b.htm"));
}

TEST_F(HelpTest, ContextHelpFallsBackToIndexZeroOnlyForForms) {
    LoadIndex(Entry("Intro", 0, "intro.htm", 1, 0, 1) + Entry("Races", 36, "races.htm", 2, 0, 2));
    struct Case { int helpIndex; bool fallBack; const char *key; } cases[] = {
        {36, true, "Races"},
        {36, false, "Races"},
        {70, true, "Intro"},   // a form whose index has no entry gets the index-0 entry
        {70, false, nullptr},  // a controller's ShowHelp gets nothing
    };
    for (const auto &c : cases) {
        const TQOR_Help *entry = FindContextHelp(manager, c.helpIndex, c.fallBack);
        if (c.key)
            EXPECT_EQ(entry ? entry->Key : QString(), QString::fromLatin1(c.key)) << c.helpIndex;
        else
            EXPECT_EQ(entry, nullptr) << c.helpIndex;
    }

    // Without an index-0 entry a form without entry gets no help at all.
    LoadIndex(Entry("Races", 36, "races.htm", 2, 0, 2));
    EXPECT_EQ(FindContextHelp(manager, 70, true), nullptr);
}

TEST_F(HelpTest, PageLookUpAndItsFallbacks) {
    const QString notFound = Page(QStringLiteral("FileNotFound/intro.htm"));
    struct Case { const char *path; const char *expected; } cases[] = {
        {"German/intro.htm", "German/intro.htm"},
        // The German folder exists but lacks the page: no fall-back to English.
        {"German/races.htm", nullptr},
        // No French folder at all: the English page of the same name.
        {"French/races.htm", "English/races.htm"},
        {"French/missing.htm", nullptr},
        // Subfolders named in the file name count as part of the language folder.
        {"German/sub/deep.htm", "German/sub/deep.htm"},
        {"German/sub/intro.htm", nullptr},
        {"German/nosuch/intro.htm", "English/intro.htm"},  // English by the bare name
        {"French/sub/races.htm", "English/races.htm"},
        {"German\\sub\\deep.htm", "German/sub/deep.htm"},
        // No file name, or one that leads out of the Help folder.
        {"German/", nullptr},
        {"German/../../secret.htm", nullptr},
        {"French/../../secret.htm", nullptr},
        {"../secret.htm", nullptr},
    };
    for (const auto &c : cases) {
        const QString expected = c.expected ? Page(QString::fromLatin1(c.expected)) : notFound;
        EXPECT_EQ(GetHelpPageFile(dir.path(), QString::fromLatin1(c.path)), expected) << c.path;
    }
    // The program folder may be given with its trailing '/'.
    EXPECT_EQ(GetHelpPageFile(Root(), QStringLiteral("German/intro.htm")), Page(QStringLiteral("German/intro.htm")));
}

TEST_F(HelpTest, TreeFollowsTheIndexInListOrder) {
    LoadIndex(Entry("Intro", 0, "intro.htm", 1, 0, 1) + Entry("Races", 2, "races.htm", 2, 0, 2) +
              Entry("Drivers", 3, "drivers.htm", 3, 2, 3) + Entry("Heats", 4, "heats.htm", 4, 2, 4) +
              Entry("Laps", 5, "laps.htm", 5, 4, 5) + Entry("Orphan", 6, "orphan.htm", 6, 99, 6));
    TFlow_Help help(manager, Environment());
    EXPECT_TRUE(help.Form()->isVisible());
    EXPECT_FALSE(help.Form()->isModal());
    EXPECT_EQ(help.Form()->windowTitle(), QStringLiteral("T16499"));
    EXPECT_EQ(help.Form()->btnClose->text(), QStringLiteral("T107"));
    // An entry whose parent does not exist is not in the tree.
    EXPECT_EQ(Dump(help.Form()->tvHelp), QStringLiteral("T20480 T20481(T20482 T20483(T20484))"));
}

// An index need not form a tree; filling the tree must end and show every
// reachable entry once.
TEST_F(HelpTest, CyclesInTheIndexDoNotRecurse) {
    struct Case { const char *name; QString index; const char *tree; } cases[] = {
        {"top entry without ItemIndex is its own parent",
         Entry("A", 0, "a.htm", 0, 0, 1) + Entry("B", 1, "b.htm", 2, 0, 2), "T20480 T20481"},
        {"entry is its own parent",
         Entry("A", 0, "a.htm", 1, 0, 1) + Entry("B", 1, "b.htm", 1, 1, 2), "T20480(T20481)"},
        {"entry names its grandparent's item index",
         Entry("A", 0, "a.htm", 1, 0, 1) + Entry("B", 1, "b.htm", 2, 1, 2) + Entry("C", 2, "c.htm", 1, 2, 3),
         "T20480(T20481(T20482))"},
        {"two entries parent each other, out of reach of the top",
         Entry("A", 0, "a.htm", 1, 0, 1) + Entry("B", 1, "b.htm", 2, 3, 2) + Entry("C", 2, "c.htm", 3, 2, 3),
         "T20480"},
    };
    for (const auto &c : cases) {
        LoadIndex(c.index);
        TFlow_Help help(manager, Environment());
        EXPECT_EQ(Dump(help.Form()->tvHelp), QString::fromLatin1(c.tree)) << c.name;
        help.Refresh();
        EXPECT_EQ(Dump(help.Form()->tvHelp), QString::fromLatin1(c.tree)) << c.name;
    }
}

// An index whose item indexes repeat on every level: `perLevel` entries with
// ItemIndex n under ParentItem n - 1, for n from 1 to `levels`. Taken as it
// stands, every entry of a level would stand under every entry of the level
// above: perLevel to the power of levels nodes at the bottom alone.
QString RepeatedLevels(int perLevel, int levels) {
    QString index;
    for (int level = 1; level <= levels; ++level) {
        for (int i = 0; i < perLevel; ++i) {
            const int description = level * 100 + i;
            index += Entry(QStringLiteral("L%1E%2").arg(level).arg(i), description, QStringLiteral("p.htm"), level,
                           level - 1, description);
        }
    }
    return index;
}

int NodeCount(const QTreeWidget *tree) {
    int count = 0;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(tree)); *it; ++it)
        ++count;
    return count;
}

// Each entry of the index is placed once: the tree can never have more nodes
// than the file has entries, whatever item indexes repeat.
TEST_F(HelpTest, RepeatedItemIndexesPlaceEveryEntryOnce) {
    // An entry that names a repeated item index stands under the first entry
    // placed with it.
    LoadIndex(RepeatedLevels(2, 3));
    {
        TFlow_Help help(manager, Environment());
        EXPECT_EQ(Dump(help.Form()->tvHelp), QStringLiteral("T20579(T20679(T20779 T20780) T20680) T20580"));
        EXPECT_EQ(NodeCount(help.Form()->tvHelp), 6);
    }

    const struct { int perLevel; int levels; } shapes[] = {{3, 4}, {7, 7}, {2, 24}, {1, 300}};
    for (const auto &shape : shapes) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(shape.perLevel).arg(shape.levels).toStdString());
        LoadIndex(RepeatedLevels(shape.perLevel, shape.levels));
        const int entries = shape.perLevel * shape.levels;
        ASSERT_EQ(manager.Count(), entries);

        const std::vector<TCore_HelpManager::TPlacement> tree = manager.BuildTree();
        ASSERT_EQ(int(tree.size()), entries);
        QSet<const TQOR_Help *> placed;
        for (const TCore_HelpManager::TPlacement &p : tree) {
            EXPECT_FALSE(placed.contains(p.Entry)) << p.Entry->Key.toStdString();
            // Parents come before their children.
            EXPECT_TRUE(!p.Parent || placed.contains(p.Parent)) << p.Entry->Key.toStdString();
            EXPECT_EQ(p.Parent ? p.Parent->ItemIndex : 0, p.Entry->ParentItem);
            placed.insert(p.Entry);
        }

        TFlow_Help help(manager, Environment());
        EXPECT_EQ(NodeCount(help.Form()->tvHelp), entries);
        help.Refresh();
        EXPECT_EQ(NodeCount(help.Form()->tvHelp), entries);
    }
}

TEST_F(HelpTest, ChoosingANodeShowsItsPageInTheCurrentLanguage) {
    LoadIndex(Entry("Intro", 0, "intro.htm", 1, 0, 1) + Entry("Races", 2, "races.htm", 2, 0, 2));
    TFlow_Help help(manager, Environment());
    QTreeWidget *tree = help.Form()->tvHelp;

    language = QStringLiteral("German");
    tree->setCurrentItem(tree->topLevelItem(0));
    EXPECT_EQ(Shown(help), Page(QStringLiteral("German/intro.htm")));
    EXPECT_TRUE(help.Form()->wbHelp->toPlainText().contains(QStringLiteral("page German/intro.htm")));
    tree->setCurrentItem(tree->topLevelItem(1));
    EXPECT_EQ(Shown(help), Page(QStringLiteral("FileNotFound/intro.htm")));

    language = QStringLiteral("French");
    tree->setCurrentItem(tree->topLevelItem(0));
    EXPECT_EQ(Shown(help), Page(QStringLiteral("English/intro.htm")));

    // Without even the not-found page the browser is emptied, not left on the
    // page of another entry.
    QFile::remove(Page(QStringLiteral("FileNotFound/intro.htm")));
    language = QStringLiteral("German");
    tree->setCurrentItem(tree->topLevelItem(1));
    EXPECT_TRUE(help.Form()->wbHelp->toPlainText().isEmpty());

    // The page shown before the empty one comes back when chosen again.
    language = QStringLiteral("French");
    tree->setCurrentItem(tree->topLevelItem(0));
    EXPECT_EQ(Shown(help), Page(QStringLiteral("English/intro.htm")));
    EXPECT_TRUE(help.Form()->wbHelp->toPlainText().contains(QStringLiteral("page English/intro.htm")));
}

TEST_F(HelpTest, LanguageChangeReCaptionsTheTreeAndKeepsTheSelection) {
    LoadIndex(Entry("Intro", 0, "intro.htm", 1, 0, 1) + Entry("Races", 2, "races.htm", 2, 1, 2));
    TFlow_Help help(manager, Environment());
    QTreeWidget *tree = help.Form()->tvHelp;
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));

    textPrefix = QStringLiteral("G");
    help.Refresh();
    EXPECT_EQ(Dump(tree), QStringLiteral("G20480(G20481)"));
    EXPECT_EQ(help.Form()->windowTitle(), QStringLiteral("G16499"));
    EXPECT_EQ(help.Form()->btnClose->text(), QStringLiteral("G107"));
    ASSERT_NE(tree->currentItem(), nullptr);
    EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("G20481"));
}

TEST_F(HelpTest, ClosingAMenuOpenedWindowTellsTheMainWindowLater) {
    LoadIndex(Entry("Intro", 0, "intro.htm", 1, 0, 1));
    for (const char *how : {"button", "escape"}) {
        receiver.Closed.clear();
        auto help = std::make_unique<TFlow_Help>(manager, Environment(), Dialogs());
        help->Show();
        if (QByteArray(how) == "button") {
            help->Form()->btnClose->click();
        } else {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(help->Form(), &escape);
        }
        EXPECT_FALSE(help->Form()->isVisible()) << how;
        // Posted, not called from inside the controller: the receiver frees it.
        EXPECT_TRUE(receiver.Closed.isEmpty()) << how;
        QCoreApplication::processEvents();
        EXPECT_EQ(receiver.Closed, QList<int64_t>{DialogIds::Help}) << how;
        EXPECT_FALSE(help->Done()) << how;
        help.reset();
    }
}

TEST_F(HelpTest, ContextHelpWaitsUntilTheUserClosesTheWindow) {
    LoadIndex(Entry("Intro", 0, "intro.htm", 1, 0, 1) + Entry("Races", 36, "races.htm", 2, 1, 2));
    TFlow_Help help(manager, Environment(), Dialogs());
    bool closedByTimer = false;
    QString shownWhileWaiting;
    bool onTop = false;
    QTimer::singleShot(0, [&] {
        shownWhileWaiting = Shown(help);
        onTop = help.Form()->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        closedByTimer = true;
        help.Form()->btnClose->click();
    });
    help.ShowEntry(*manager.FindByHelpIndex(36), TFlow_Help::StayOnTop);

    // Control comes back only once the window was closed.
    EXPECT_TRUE(closedByTimer);
    EXPECT_TRUE(help.Done());
    EXPECT_TRUE(onTop);
    EXPECT_EQ(shownWhileWaiting, Page(QStringLiteral("English/races.htm")));
    ASSERT_NE(help.Form()->tvHelp->currentItem(), nullptr);
    EXPECT_EQ(help.Form()->tvHelp->currentItem()->text(0), QStringLiteral("T20481"));
    // The caller frees the controller; the main window hears nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(receiver.Closed.isEmpty());
}

// F1 on a form with help index 70 that has no entry opens the index-0 entry
// and returns after the window is closed.
TEST_F(HelpTest, ShowContextHelpOpensTheEntryAndReturnsAfterClosing) {
    LoadIndex(Entry("Intro", 0, "intro.htm", 1, 0, 1) + Entry("Races", 36, "races.htm", 2, 0, 2));
    QString shown;
    QTimer::singleShot(0, [&] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *form = dynamic_cast<TGUI_HelpDlg *>(window);
            if (form && form->isVisible()) {
                shown = form->wbHelp->source().toLocalFile();
                form->close();
            }
        }
    });
    EXPECT_TRUE(ShowContextHelp(manager, Environment(), 70, TFlow_Help::ChildWindow, true));
    EXPECT_EQ(shown, Page(QStringLiteral("English/intro.htm")));

    // Nothing opens (and nothing waits) when there is no entry.
    EXPECT_FALSE(ShowContextHelp(manager, Environment(), 70, TFlow_Help::ChildWindow, false));
}

// With a form setup the help window is placed under its dialog id and takes
// part in language changes.
TEST_F(HelpTest, HelpWindowKeepsItsPlaceUnderItsDialogId) {
    LoadIndex(Entry("Intro", 0, "intro.htm", 1, 0, 1));
    TCore_Language uiLanguage(dir.path(), nullptr, [](const QString &) {});
    TCore_FormSetup setup(dir.path(), uiLanguage);
    TDialogEnvironment dialogs;
    dialogs.FormSetup = &setup;
    {
        TFlow_Help help(manager, Environment(), dialogs);
        EXPECT_EQ(help.DialogId(), DialogIds::Help);
        EXPECT_EQ(help.Form()->pos(), QPoint(10, 10));
        EXPECT_EQ(help.Form()->size(), QSize(900, 600));
        EXPECT_EQ(setup.ControllerCount(), 1);
        help.Form()->move(40, 50);
        help.Form()->resize(700, 400);
        help.Form()->btnClose->click();
    }
    EXPECT_EQ(setup.ControllerCount(), 0);
    EXPECT_EQ(setup.FormCount(), 0);
    const TIniFile regForm(dir.path() + QStringLiteral("/Config/FormRegistration/RegForm.ini"));
    EXPECT_EQ(regForm.ReadSectionValues(QStringLiteral("Help")).join(u' '),
              QStringLiteral("State=0 Height=400 Width=700 Top=50 Left=40"));

    TFlow_Help again(manager, Environment(), dialogs);
    EXPECT_EQ(again.Form()->pos(), QPoint(40, 50));
    EXPECT_EQ(again.Form()->size(), QSize(700, 400));
    textPrefix = QStringLiteral("G");
    setup.ApplyLanguageToAll();
    EXPECT_EQ(again.Form()->windowTitle(), QStringLiteral("G16499"));
    EXPECT_EQ(Dump(again.Form()->tvHelp), QStringLiteral("G20480"));
}

// F1 on a form opens the help of its help index, or the index-0 entry.
TEST_F(HelpTest, F1OnAFormOpensItsContextHelp) {
    LoadIndex(Entry("Intro", 0, "intro.htm", 1, 0, 1) + Entry("Races", 36, "races.htm", 2, 0, 2));
    TDialogEnvironment dialogs;
    dialogs.ShowHelp = ContextHelpOpener(manager, Environment());
    for (const int helpIndex : {36, 70}) {
        TGUI_BaseFormDlg form(dialogs);
        form.SetHelpIndex(helpIndex);
        form.FormCreate();
        QString shown;
        QTimer::singleShot(0, [&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                auto *help = dynamic_cast<TGUI_HelpDlg *>(window);
                if (help && help->isVisible()) {
                    shown = help->wbHelp->source().toLocalFile();
                    help->close();
                }
            }
        });
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QApplication::sendEvent(&form, &f1);
        EXPECT_EQ(shown, Page(helpIndex == 36 ? QStringLiteral("English/races.htm") : QStringLiteral("English/intro.htm")))
            << helpIndex;
    }
}

// The shipped help index and pages: the intro entry opens for a form without
// entry of its own, and a language without help pages falls back to English.
TEST_F(HelpTest, ShippedHelpOpensTheIntroPage) {
    QTemporaryDir program;
    const QString data = QStringLiteral(QOR_DATA_DIR) + u'/';
    const QString root = program.path() + u'/';
    for (const char *file : {"Config/Help/help.ini", "Help/English/intro.htm", "Help/FileNotFound/intro.htm"}) {
        QDir().mkpath(QFileInfo(root + QString::fromLatin1(file)).path());
        ASSERT_TRUE(QFile::copy(data + QString::fromLatin1(file), root + QString::fromLatin1(file))) << file;
    }
    manager.Load(root + QStringLiteral("Config/Help/help.ini"));
    const TQOR_Help *intro = FindContextHelp(manager, 70, true);
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->CaptionTextId, 20480);

    THelpEnvironment env = Environment();
    env.ProgramFolder = root;
    language = QStringLiteral("German");
    TFlow_Help help(manager, env);
    help.Form()->tvHelp->setCurrentItem(help.Form()->tvHelp->topLevelItem(0));
    EXPECT_EQ(Shown(help), root + QStringLiteral("Help/English/intro.htm"));
    EXPECT_FALSE(help.Form()->wbHelp->toPlainText().isEmpty());

    // A page the index names but that is not installed.
    const QString missing = GetHelpPageFile(root, QStringLiteral("English/missing.htm"));
    EXPECT_EQ(missing, root + QStringLiteral("Help/FileNotFound/intro.htm"));
    EXPECT_TRUE(QFileInfo(missing).isFile());
}

}  // namespace
