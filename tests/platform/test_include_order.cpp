// The includes of src/ point downward only.
//
// The folders are layers, from the bottom: common, platform, database, model,
// model/phases, race, decoders, network, reports, exchange, core, gui, app.
// model/phases (the race engine's group and finals work) stands above the
// entities of model/ that it uses: an entity never includes it. A file may
// include from its own layer and the ones below; gui builds on core, core
// never includes gui. The backup program (backup/) includes only its own
// files and the units of the small library it shares with the server
// (qor_files in src/CMakeLists.txt), and those units include only each other. A folder
// that has no place in the order is reported too, so that a new folder gets
// one.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

const QStringList kLayers = {"common",  "platform", "database", "model",    "model/phases", "race", "decoders",
                             "network", "reports",  "exchange", "core",     "gui",          "app"};
const QString kPhases = QStringLiteral("model/phases");

// The layer a path of the tree lies in: its top folder, or model/phases.
QString LayerFolder(const QString &path) {
    return path.startsWith(kPhases + u'/') ? kPhases : path.section(u'/', 0, 0);
}
const QString kBackup = QStringLiteral("backup");

// The qor_files units as paths without extension ("common/ZipArchive"),
// read from the source list of src/CMakeLists.txt (sources and the headers
// listed with them).
QSet<QString> FilesLibraryUnits(const QString &srcDir) {
    QFile file(srcDir + "/CMakeLists.txt");
    QSet<QString> units;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return units;
    const QString text = QString::fromUtf8(file.readAll());
    const QRegularExpressionMatch list =
        QRegularExpression(R"(set\s*\(\s*QOR_FILES_SOURCES([^)]*)\))").match(text);
    static const QRegularExpression source(R"(([\w/]+)\.(?:cpp|h)\b)");
    for (auto it = source.globalMatch(list.captured(1)); it.hasNext();)
        units.insert(it.next().captured(1));
    return units;
}

QString WithoutExtension(const QString &path) {
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot < 0 ? path : path.left(dot);
}

// Every include of the source tree that breaks the order, as
// "folder/File.h:line: ...".
QStringList FindIncludeViolations(const QString &srcDir) {
    const QSet<QString> filesUnits = FilesLibraryUnits(srcDir);
    const QDir root(srcDir);
    static const QRegularExpression include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
    QStringList violations;

    QDirIterator files(srcDir, {"*.h", "*.hpp", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = root.relativeFilePath(files.next());
        const QString folder = LayerFolder(path);
        if (!path.contains(u'/'))
            continue;
        const bool isBackup = folder == kBackup;
        const bool isFilesUnit = filesUnits.contains(WithoutExtension(path));
        const qsizetype layer = kLayers.indexOf(folder);
        if (layer < 0 && !isBackup) {
            violations << path + ": folder " + folder + " has no place in the layer order";
            continue;
        }

        QFile file(files.filePath());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            violations << path + ": cannot be read";
            continue;
        }
        QTextStream in(&file);
        for (int line = 1; !in.atEnd(); ++line) {
            const QRegularExpressionMatch match = include.match(in.readLine());
            if (!match.hasMatch())
                continue;
            const QString target = match.captured(1);
            const QString targetFolder = LayerFolder(target);
            // System, Qt and library headers, and headers beside the file.
            if (!target.contains(u'/') || !root.exists(target.section(u'/', 0, 0)))
                continue;
            const QString where = path + ":" + QString::number(line) + ": includes " + target;
            if (isBackup || isFilesUnit) {
                if (!filesUnits.contains(WithoutExtension(target)) && !(isBackup && targetFolder == kBackup))
                    violations << where + ", which is not a unit of the shared file library";
                continue;
            }
            if (targetFolder == kBackup) {
                violations << where + " of the backup program";
                continue;
            }
            const qsizetype targetLayer = kLayers.indexOf(targetFolder);
            if (targetLayer < 0)
                violations << where + ", whose folder has no place in the layer order";
            else if (targetLayer > layer)
                violations << where + ", which lies above " + folder;
        }
    }
    violations.sort();
    return violations;
}

TEST(IncludeOrder, TheSourcesIncludeDownwardOnly) {
    ASSERT_TRUE(QDir(QOR_SOURCE_DIR).exists("platform"));
    ASSERT_FALSE(FilesLibraryUnits(QOR_SOURCE_DIR).isEmpty());
    const QStringList violations = FindIncludeViolations(QOR_SOURCE_DIR);
    EXPECT_TRUE(violations.isEmpty()) << violations.join(u'\n').toStdString();
}

// The scan itself, on a small tree of its own: it must find what breaks the
// order, and only that.
TEST(IncludeOrder, TheScanFindsEveryIncludeThatPointsUpward) {
    const struct {
        const char *file;
        const char *line;
        const char *violation;  // empty: allowed
    } cases[] = {
        {"race/Lap.cpp", "#include \"model/Event.h\"", ""},
        {"race/Lap.cpp", "#include \"race/Lap.h\"", ""},
        {"race/Lap.cpp", "#include \"Lap.h\"", ""},
        {"race/Lap.cpp", "#include <QString>", ""},
        {"race/Lap.cpp", "#include <sys/socket.h>", ""},
        {"race/Lap.cpp", "// #include \"core/Flow.h\"", ""},
        {"race/Lap.cpp", "#include \"core/Flow.h\"", "race/Lap.cpp:2: includes core/Flow.h, which lies above race"},
        {"race/Lap.cpp", "  #  include <app/Core.h>", "race/Lap.cpp:2: includes app/Core.h, which lies above race"},
        {"platform/Port.h", "#include \"database/Db.h\"",
         "platform/Port.h:2: includes database/Db.h, which lies above platform"},
        {"gui/Dlg.cpp", "#include \"core/Flow.h\"", ""},
        {"model/phases/Seeding.cpp", "#include \"model/Group.h\"", ""},
        {"race/Lap.cpp", "#include \"model/phases/GroupManager.h\"", ""},
        {"model/Section.cpp", "#include \"model/phases/GroupManager.h\"",
         "model/Section.cpp:2: includes model/phases/GroupManager.h, which lies above model"},
        {"model/phases/Seeding.cpp", "#include \"race/Lap.h\"",
         "model/phases/Seeding.cpp:2: includes race/Lap.h, which lies above model/phases"},
        {"core/Flow.cpp", "#include \"gui/Dlg.h\"", "core/Flow.cpp:2: includes gui/Dlg.h, which lies above core"},
        {"app/Core.cpp", "#include \"gui/Dlg.h\"", ""},
        {"app/Core.cpp", "#include \"backup/Main.h\"", "app/Core.cpp:2: includes backup/Main.h of the backup program"},
        {"backup/Main.cpp", "#include \"common/ZipArchive.h\"", ""},
        {"backup/Main.cpp", "#include \"backup/Window.h\"", ""},
        {"common/ZipArchive.cpp", "#include \"common/ZipFormat.h\"", ""},
        {"backup/Main.cpp", "#include \"common/IniFile.h\"",
         "backup/Main.cpp:2: includes common/IniFile.h, which is not a unit of the shared file library"},
        {"common/ZipArchive.cpp", "#include \"common/IniFile.h\"",
         "common/ZipArchive.cpp:2: includes common/IniFile.h, which is not a unit of the shared file library"},
        {"tools/Gen.cpp", "#include \"common/IniFile.h\"",
         "tools/Gen.cpp: folder tools has no place in the layer order"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / " + c.line);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const auto write = [&](const QString &path, const QByteArray &text) {
            ASSERT_TRUE(QDir(dir.path()).mkpath(QFileInfo(path).path()));
            QFile file(dir.filePath(path));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        };
        write("CMakeLists.txt", "set(QOR_FILES_SOURCES\n  common/ZipArchive.cpp\n  common/ZipFormat.h\n  common/Crc32.cpp\n)\n");
        for (const char *folder : {"common", "platform", "database", "model", "race", "core", "gui", "app", "backup"})
            write(QString(folder) + "/Dummy.h", "#pragma once\n");
        write(c.file, QByteArray("#pragma once\n") + c.line + "\n");

        const QStringList expected = *c.violation ? QStringList{c.violation} : QStringList{};
        EXPECT_EQ(FindIncludeViolations(dir.path()), expected);
    }
}

} // namespace
