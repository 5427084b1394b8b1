// QOR Server. Until the application shell with its windows is in place, the
// program prepares its program folder the way the start-up will: every data
// folder, the settings file and the database (created fresh at the current
// schema when missing), and says which parts exist.

#include "database/IniFileUpdate.h"
#include "database/SchemaUpdate.h"
#include "database/ServerEngine.h"
#include "model/Parameter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <exception>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QString programFolder = QCoreApplication::applicationDirPath() + u'/';
    const QDir program(programFolder);
    QTextStream out(stdout);
    QTextStream err(stderr);

    static const char *const kFolders[] = {
        "Config", "Database", "Languages", "Layout", "Template", "Reports", "Logfile",
        "Archiv", "Backup", "Export", "Import", "Temp", "Update", "Resources",
        "Tools", "Images", "Help"};
    for (const char *f : kFolders) {
        if (!program.mkpath(QString::fromLatin1(f))) {
            err << "QOR Server: cannot create the folder " << f << " in " << programFolder << Qt::endl;
            return 1;
        }
    }

    TCore_IniFileUpdate fileUpdate({}, programFolder);
    if (!fileUpdate.Run()) {
        err << "QOR Server: the configuration files could not be brought up to date." << Qt::endl;
        return 1;
    }

    TCore_Parameter parameter(programFolder);
    const bool fresh = !QFileInfo::exists(parameter.DefaultFileName());
    parameter.LoadFromFile(parameter.DefaultFileName());
    if (fresh && !parameter.Save()) {
        err << "QOR Server: cannot write " << parameter.DefaultFileName() << Qt::endl;
        return 1;
    }

    TNexus_ServerEngine engine(programFolder);
    try {
        {
            TCore_DatabaseUpdate update;
            update.Attach(engine);
            if (!update.Run()) {
                err << "QOR Server: the database could not be brought up to date." << Qt::endl;
                return 1;
            }
        }
        engine.Open(true);
        const QStringList missing = engine.MissingTables();
        if (!missing.isEmpty()) {
            err << TNexus_ServerEngine::BuildMissingTablesMessage(missing) << Qt::endl;
            return 1;
        }
        engine.Close(true);
    } catch (const std::exception &e) {
        err << "QOR Server: the database does not open: " << e.what() << Qt::endl;
        return 1;
    }

    out << "QOR Server: program folder " << QDir::toNativeSeparators(program.absolutePath())
        << " is ready, with its settings file and database." << Qt::endl
        << "Built so far: the common units (text encodings, INI files, XML, ZIP, file helpers, "
           "string cipher, timers, text replacer), the log files, the settings file and the "
           "database with its complete schema. The windows and the race engine come next; the "
           "program has nothing more to show yet and ends here."
        << Qt::endl;
    return 0;
}
