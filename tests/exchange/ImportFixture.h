#pragma once
// A whole program folder for the import chain: a temporary folder with the
// program's folders, a fresh database, the parameters, the master data, the
// archive manager, the logs, the English texts and a fake host that records
// what the chain asks of the windows. The import factory over them is made
// on first use.
//
//   TImportProgram program;                  // or derive from TImportFixture
//   program.HoldStoredEvent();               // an event held in the event tables, open
//   TDataImport job; job.FileName = ...;
//   program.Factory().SetJob(&job);
//   EXPECT_FALSE(program.Factory().Run());
//
// The "unchanged" checks: ProgramChecksum() (every file of the folder but
// the database, the logs and Temp/) and DatabaseDump() (every row of every
// table but the message log).

#include "common/FileUtils.h"
#include "common/TextCodec.h"
#include "common/TextSource.h"
#include "core/Language.h"
#include "database/Schema.h"
#include "database/ServerEngine.h"
#include "exchange/DataImport.h"
#include "exchange/ImportFactory.h"
#include "exchange/ImportHost.h"
#include "model/ArchiveManager.h"
#include "model/Club.h"
#include "model/EventUpdate.h"
#include "model/MasterData.h"
#include "model/Parameter.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "platform/EventBus.h"
#include "platform/LogFile.h"
#include "platform/SystemMessages.h"

#include "StoredEvent.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The English texts of the program, read from a copy of the language file.
class TImportTexts : public ITextSource {
public:
    bool Load(const QString &file) { return table_.LoadFromFile(file); }
    QString GetText(int id) const override { return table_.GetText(id); }

private:
    TCore_LanguageManager table_;
};

// The system messages posted, as "title: text" (text ids as "#<id>").
class TRecordingMessages : public ICore_SystemMessages {
public:
    void PostText(int, const QString &title, const QString &text) override { posted << title + QStringLiteral(": ") + text; }
    void PostTextId(int, const QString &title, int textId) override
    {
        posted << title + QStringLiteral(": #") + QString::number(textId);
    }
    void PostTimedText(int kind, const QString &title, const QString &text, int) override
    {
        PostText(kind, title, text);
    }
    void PostTimedTextId(int kind, const QString &title, int textId, int) override
    {
        PostTextId(kind, title, textId);
    }
    QStringList posted;
};

// The messages of the event bus, as "sender/kind/object".
class TRecordingBus : public ICore_BusListener {
public:
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override
    {
        heard << QStringLiteral("%1/%2/%3").arg(senderId).arg(int(kind)).arg(object);
    }
    QStringList heard;
};

// A clock that moves on by a fixed step at every reading, so that every
// Yield of the chain lets the window's events run.
class TSteppingClock : public IMonotonicClock {
public:
    explicit TSteppingClock(int64_t stepMs = 60) : step_(stepMs) {}
    int64_t NowMs() const override { return now_ += step_; }

private:
    int64_t step_;
    mutable int64_t now_ = 0;
};

// The windows as the chain sees them: every call is counted and logged in
// its order; the open event is a field.
class TFakeImportHost : public IImportHost {
public:
    bool AskTemplateCopy() override
    {
        ++askTemplateCopy;
        calls.push_back("AskTemplateCopy");
        return templateCopyAnswer;
    }
    void CloseMasterDataDialogs() override
    {
        ++closeMasterDataDialogs;
        calls.push_back("CloseMasterDataDialogs");
        // The dialogs close in this order.
        for (int id : {34, 20, 12, 14, 4, 19, 13, 44})
            closedDialogs.push_back(id);
    }
    void ReloadReportConfiguration() override
    {
        ++reloadReportConfiguration;
        calls.push_back("ReloadReportConfiguration");
    }
    uint32_t OpenEventKey() const override { return openEventKey; }
    bool LoadEventByKey(uint32_t eventKey) override
    {
        ++loadEventByKey;
        calls.push_back("LoadEventByKey " + std::to_string(eventKey));
        openEventKey = loadEventSucceeds ? eventKey : 0;
        return loadEventSucceeds;
    }
    void CloseOpenEvent() override
    {
        ++closeOpenEvent;
        calls.push_back("CloseOpenEvent");
        // A race manager that may not close its event (a race running)
        // keeps it.
        if (!closeRefused)
            openEventKey = 0;
    }
    void SetBusy(bool busy) override
    {
        calls.push_back(busy ? "SetBusy 1" : "SetBusy 0");
        busyNow = busy;
        if (busy)
            ++busyRuns;
    }
    void ProcessEvents() override
    {
        ++processEvents;
        if (onProcessEvents)
            onProcessEvents();
    }
    void HiddenPersonsProgress(int loaded, int total) override
    {
        ++hiddenPersonsProgress;
        lastHiddenProgress = {loaded, total};
    }

    // The index of the first call that starts with the text; -1 when none.
    int IndexOf(const std::string &prefix) const
    {
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].rfind(prefix, 0) == 0)
                return int(i);
        }
        return -1;
    }

    bool templateCopyAnswer = false;
    bool loadEventSucceeds = true;
    bool closeRefused = false;
    uint32_t openEventKey = 0;
    bool busyNow = false;
    std::function<void()> onProcessEvents;

    int askTemplateCopy = 0;
    int closeMasterDataDialogs = 0;
    int reloadReportConfiguration = 0;
    int loadEventByKey = 0;
    int closeOpenEvent = 0;
    int busyRuns = 0;
    int processEvents = 0;
    int hiddenPersonsProgress = 0;
    std::pair<int, int> lastHiddenProgress{0, 0};
    std::vector<int> closedDialogs;
    std::vector<std::string> calls;
};

// Sorted relative path, size and SHA-1 of every file below the folder, one
// line each; files below a skipped folder (relative, with '/') are left out.
inline QString FolderChecksum(const QString &folder, const QStringList &skippedFolders = {})
{
    QStringList lines;
    const QDir root(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = root.relativeFilePath(path);
        if (std::any_of(skippedFolders.begin(), skippedFolders.end(),
                        [&](const QString &skipped) { return relative.startsWith(skipped); }))
            continue;
        QFile file(path);
        QByteArray sha;
        if (file.open(QIODevice::ReadOnly)) {
            QCryptographicHash hash(QCryptographicHash::Sha1);
            hash.addData(&file);
            sha = hash.result().toHex();
        } else {
            sha = "<unreadable>";
        }
        lines << QStringLiteral("%1 %2 %3").arg(relative).arg(QFileInfo(path).size()).arg(QString::fromLatin1(sha));
    }
    lines.sort();
    return lines.join(u'\n');
}

// The lines of `after` that `before` lacks ("+ ") and those it lost ("- "),
// at most `limit` of them: a short account of what changed.
inline QString LineDiff(const QString &before, const QString &after, int limit = 20)
{
    const QStringList old = before.split(u'\n');
    const QStringList now = after.split(u'\n');
    QStringList diff;
    for (const QString &line : old) {
        if (!now.contains(line))
            diff << QStringLiteral("- ") + line.left(200);
    }
    for (const QString &line : now) {
        if (!old.contains(line))
            diff << QStringLiteral("+ ") + line.left(200);
    }
    if (diff.size() > limit) {
        const qsizetype more = diff.size() - limit;
        diff = diff.mid(0, limit);
        diff << QStringLiteral("... and %1 more").arg(more);
    }
    return diff.join(u'\n');
}

// The rows of a query, each row's fields joined by '|', in query order.
// (Named apart from QueryRows of support/QueryRows.h, which takes the same
// arguments: a test program holding both would link one for the other.)
inline QStringList QueryRowLines(TNexus_ServerEngine &engine, const QString &sql)
{
    TQueryGuard query(engine);
    query->SetSQL(sql);
    query->Open();
    QStringList rows;
    while (!query->Eof()) {
        QStringList fields;
        for (int i = 0; i < query->FieldCount(); ++i)
            fields << query->FieldText(i);
        rows << fields.join(u'|');
        query->Next();
    }
    query->Close();
    return rows;
}

// Every row of the table in key order, one line each ("col=value|...").
inline QString TableDump(TNexus_ServerEngine &engine, const QString &table)
{
    return QueryRowLines(engine, QStringLiteral("SELECT * FROM ") + QuoteIdentifier(table) + QStringLiteral(" ORDER BY 1"))
        .join(u'\n');
}

inline int TableCount(TNexus_ServerEngine &engine, const QString &table)
{
    TQueryGuard query(engine);
    query->SetSQL(QStringLiteral("SELECT count(*) FROM ") + QuoteIdentifier(table));
    query->Open();
    const int count = int(query->FieldInt(0));
    query->Close();
    return count;
}

class TImportProgram {
public:
    TImportProgram() { Start(); }
    ~TImportProgram() { Stop(); }
    TImportProgram(const TImportProgram &) = delete;
    TImportProgram &operator=(const TImportProgram &) = delete;

    // The program folder with a trailing '/'.
    QString Root() const { return root_; }
    QString File(const QString &relative) const { return root_ + relative; }

    TNexus_ServerEngine &Engine() { return *engine; }
    TCore_MasterData &MasterData() { return *masterData; }

    // The factory over the services, made on first use.
    TImportFactory &Factory()
    {
        if (!factory_)
            factory_ = std::make_unique<TImportFactory>(services);
        return *factory_;
    }

    // Runs the job through a fresh factory setting; the result of Run.
    bool RunJob(TDataImport &job, TImportItemList *sectionMapping = nullptr)
    {
        Factory().SetJob(&job, sectionMapping);
        return Factory().Run();
    }

    // An import job of that kind for a file (a full path).
    static TDataImport Job(const QString &file, int kind = ImportKind::kArchive, int mergeMode = 2)
    {
        TDataImport job;
        job.FileName = file;
        job.ImportKind = kind;
        job.MergeMode = mergeMode;
        return job;
    }

    // Writes a complete event (StoredEvent.h) into the database, held in the
    // event tables and open in the fake host; the master data are loaded
    // again so that they know it.
    TStoredEventKeys HoldStoredEvent(const TStoredEventOptions &options = {})
    {
        const TStoredEventKeys keys = StoreEvent(*engine, options);
        ReloadServices();
        host.openEventKey = keys.event;
        return keys;
    }

    // The master data, the archive manager and the factory made again over
    // the stored rows (after rows were written behind their back).
    void ReloadServices()
    {
        factory_.reset();
        archiveManager.reset();
        masterData = std::make_unique<TCore_MasterData>(*engine);
        masterData->LoadAll();
        archiveManager = std::make_unique<TCore_ArchiveManager>(root_, *engine, masterData->Events());
        FillServices();
    }

    // Closes the database (every service over it goes); OpenEngine opens it
    // again and makes the services anew. For mounting something over
    // Database/ in between.
    void CloseEngine()
    {
        factory_.reset();
        archiveManager.reset();
        masterData.reset();
        engine->Close(true);
        engine.reset();
    }
    void OpenEngine()
    {
        engine = std::make_unique<TNexus_ServerEngine>(folder.path());
        engine->Open(true);
        ReloadServices();
    }

    // ---- Stored master data --------------------------------------------------
    uint32_t AddClub(const QString &name)
    {
        TQOR_Club club(*engine);
        club.SetName(name);
        return club.Insert();
    }
    uint32_t AddUser(const QString &lastName, const QString &firstName, bool visible = true)
    {
        TQOR_User user(*engine);
        user.SetLastName(lastName);
        user.SetFirstName(firstName);
        user.SetVisible(visible);
        return user.Insert();
    }
    uint32_t AddSection(const QString &name, const QString &code = QString())
    {
        TQOR_Section section(*engine);
        section.SetName(name);
        section.SetCode(code);
        return section.Insert();
    }
    // Any stored row: setup fills the new entity.
    template <class Entity, class Setup>
    uint32_t Add(Setup setup)
    {
        Entity entity(*engine);
        setup(entity);
        return entity.Insert();
    }

    // ---- Looking at the outcome ----------------------------------------------
    // The text of the newest import log file (empty when there is none).
    QString ReadImportLog() const
    {
        const QDir folder(root_ + TCore_LogManager::GetFolder(TCore_LogManager::ImportLogId));
        const QFileInfoList files = folder.entryInfoList(QDir::Files, QDir::Time);
        if (files.isEmpty())
            return QString();
        QFile file(files.first().absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return TextCodec::DecodeTextFile(file.readAll());
    }
    // Every file of the program folder but the database, the logs, Temp/
    // and the event archives (a failed event import archives the held event
    // and restores it, leaving its archive file behind).
    QString ProgramChecksum() const
    {
        return FolderChecksum(root_, {QStringLiteral("Database/"), QStringLiteral("Logfile/"),
                                      QStringLiteral("Temp/"), QStringLiteral("Archiv/")});
    }
    // Every row of every table but the message log and the schema journal,
    // one line each: "<table>: <values>".
    QString DatabaseDump()
    {
        QString dump;
        for (const QString &table : Schema::TableNames()) {
            if (table == QLatin1String("message") || table == QLatin1String("db_update"))
                continue;
            const QString rows = TableDump(*engine, table);
            for (const QString &row : rows.split(u'\n', Qt::SkipEmptyParts))
                dump += table + QStringLiteral(": ") + row + u'\n';
        }
        return dump;
    }
    // The files directly in Temp/ and its sub-folders' names.
    QStringList TempEntries() const
    {
        return QDir(root_ + QStringLiteral("Temp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QTemporaryDir folder;
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TCore_Parameter> parameter;
    std::unique_ptr<TCore_MasterData> masterData;
    std::unique_ptr<TCore_ArchiveManager> archiveManager;
    std::unique_ptr<TCore_LogManager> logManager;
    TImportTexts texts;
    TFakeImportHost host;
    TRecordingMessages messages;
    TCore_EventHandle bus;
    TRecordingBus busListener;
    TImportServices services;

private:
    void Start()
    {
        if (!folder.isValid())
            throw std::runtime_error("ImportFixture: no temporary folder");
        root_ = QDir(folder.path()).absolutePath() + u'/';
        for (const char *sub : {"Config", "Database", "Temp", "Images", "Reports", "Logfile", "Archiv", "Template",
                                "Languages", "Config/Media", "Config/Announce"})
            QDir().mkpath(root_ + QString::fromLatin1(sub));
        const QString data = QStringLiteral(QOR_DATA_DIR "/");
        CopyFolder(data + QStringLiteral("Config"), root_ + QStringLiteral("Config"));
        CopyFolder(data + QStringLiteral("Template"), root_ + QStringLiteral("Template"));
        const QString language = root_ + QStringLiteral("Languages/Language_English.lng");
        QFile::copy(data + QStringLiteral("Languages/Language_English.lng"), language);
        texts.Load(language);

        engine = std::make_unique<TNexus_ServerEngine>(folder.path());
        engine->Open(true);
        parameter = std::make_unique<TCore_Parameter>(root_);
        parameter->LoadFromFile(parameter->DefaultFileName());
        parameter->Save();
        logManager = std::make_unique<TCore_LogManager>(root_);
        bus.Register(&busListener);
        masterData = std::make_unique<TCore_MasterData>(*engine);
        masterData->LoadAll();
        archiveManager = std::make_unique<TCore_ArchiveManager>(root_, *engine, masterData->Events());
        FillServices();
    }

    void FillServices()
    {
        services = TImportServices{};
        services.ProgramFolder = root_;
        services.Engine = engine.get();
        services.MasterData = masterData.get();
        services.Parameter = parameter.get();
        services.ArchiveManager = archiveManager.get();
        services.LogManager = logManager.get();
        services.Texts = &texts;
        services.Host = &host;
        services.SystemMessages = &messages;
        services.EventBus = &bus;
    }

    void Stop()
    {
        factory_.reset();
        archiveManager.reset();
        masterData.reset();
        bus.Unregister(&busListener);
        logManager.reset();
        parameter.reset();
        if (engine)
            engine->Close(true);
        engine.reset();
    }

    QString root_;
    std::unique_ptr<TImportFactory> factory_;
};

// The program folder as a test fixture.
class TImportFixture : public ::testing::Test {
protected:
    TImportProgram program;
};
