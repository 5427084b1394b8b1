// QOR Server. Until the application shell is in place, the program makes sure
// its program folder has every data folder and says which parts exist.

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QDir program(QCoreApplication::applicationDirPath());
    static const char *const kFolders[] = {
        "Config", "Database", "Languages", "Layout", "Template", "Reports", "Logfile",
        "Archiv", "Backup", "Export", "Import", "Temp", "Update", "Resources",
        "Tools", "Images", "Help"};
    bool ok = true;
    for (const char *f : kFolders)
        ok = program.mkpath(QString::fromLatin1(f)) && ok;

    QTextStream out(stdout);
    out << "QOR Server: program folder " << QDir::toNativeSeparators(program.absolutePath())
        << (ok ? " is ready." : " could not be completed.") << Qt::endl
        << "Built so far: the common units (text encodings, INI text and INI files, XML documents, "
           "ZIP archives, file helpers and CRC-32, string cipher, timers, text replacer). "
           "The database, the windows and the race engine come next; the program has nothing "
           "more to show yet and ends here."
        << Qt::endl;
    return ok ? 0 : 1;
}
