#pragma once
// The disk fills at the worst moment: while the database stores an audit
// line (a row of table `message`) inside a run's transaction. On a full disk
// SQLite undoes the whole transaction there, and the one who sees the error
// is the audit line's writer, not the run.
//
// Watches the statements of the connection (SQLite's statement trace): while
// an insert into `message` runs, the small disk of the database files
// (SmallDisk.h) is full; for every other statement there is room again. The
// connection's page cache is made small, so that the run writes to the disk
// as it goes instead of at its commit only.
//
//   TSmallDisk disk;               // mounted over Database/
//   TAuditRowsOnFullDisk full(engine.GetDatabase(), databaseFolder);
//   ... the run ...
//   EXPECT_GT(full.RefusedChances(), 0);

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <cstring>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

class TAuditRowsOnFullDisk {
public:
    TAuditRowsOnFullDisk(TSqliteDb &db, const QString &diskFolder)
        : db_(db), folder_(QFile::encodeName(diskFolder)), filler_(QFile::encodeName(diskFolder + QStringLiteral("/audit-filler")))
    {
        fd_ = ::open(filler_.constData(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0600);
        Arm();
    }
    ~TAuditRowsOnFullDisk()
    {
        Disarm();
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(filler_.constData());
        }
    }
    TAuditRowsOnFullDisk(const TAuditRowsOnFullDisk &) = delete;
    TAuditRowsOnFullDisk &operator=(const TAuditRowsOnFullDisk &) = delete;

    // Watches the connection (again, when the program has opened it anew).
    void Arm()
    {
        if (!db_.IsOpen() || db_.Handle() == armed_)
            return;
        armed_ = db_.Handle();
        sqlite3_trace_v2(armed_, SQLITE_TRACE_STMT, &TAuditRowsOnFullDisk::Trace, this);
        sqlite3_exec(armed_, "PRAGMA main.cache_size = 2", nullptr, nullptr, nullptr);
        sqlite3_exec(armed_, "PRAGMA event.cache_size = 2", nullptr, nullptr, nullptr);
    }
    // Stops watching and gives the room back.
    void Disarm()
    {
        if (armed_ && db_.IsOpen() && db_.Handle() == armed_)
            sqlite3_trace_v2(armed_, 0, nullptr, nullptr);
        armed_ = nullptr;
        MakeRoom();
    }

    // Audit lines that began to be stored while the disk was full.
    int RefusedChances() const { return auditRows_; }
    bool FillerOpen() const { return fd_ >= 0; }

private:
    static int Trace(unsigned type, void *context, void *statement, void *)
    {
        if (type != SQLITE_TRACE_STMT)
            return 0;
        auto *self = static_cast<TAuditRowsOnFullDisk *>(context);
        const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement));
        if (sql && std::strstr(sql, "INSERT") && std::strstr(sql, "\"message\"")) {
            self->MakeFull();
            ++self->auditRows_;
        } else {
            self->MakeRoom();
        }
        return 0;
    }

    void MakeFull()
    {
        if (fd_ < 0)
            return;
        struct statvfs disk {};
        if (::statvfs(folder_.constData(), &disk) == 0) {
            const off_t free = off_t(disk.f_bavail) * off_t(disk.f_frsize);
            const off_t size = ::lseek(fd_, 0, SEEK_END);
            if (free > 0 && size >= 0)
                (void)::posix_fallocate(fd_, size, free);
        }
        // What the count left over, block by block.
        static const char block[4096] = {};
        while (::pwrite(fd_, block, sizeof block, ::lseek(fd_, 0, SEEK_END)) > 0) {
        }
        full_ = true;
    }
    void MakeRoom()
    {
        if (fd_ < 0 || !full_)
            return;
        (void)::ftruncate(fd_, 0);
        full_ = false;
    }

    TSqliteDb &db_;
    QByteArray folder_;
    QByteArray filler_;
    int fd_ = -1;
    bool full_ = false;
    int auditRows_ = 0;
    sqlite3 *armed_ = nullptr;
};

// Every row of every table of the database files (both schemas) but the
// message log, in the order of their first column, each line behind its
// table's name: what a run that failed must leave as it found it.
inline QString DumpEveryTable(TNexus_ServerEngine &engine)
{
    const auto rows = [&engine](const QString &sql) {
        QStringList lines;
        TQueryGuard query(engine);
        query->SetSQL(sql);
        query->Open();
        while (!query->Eof()) {
            QStringList fields;
            for (int i = 0; i < query->FieldCount(); ++i)
                fields << (query->FieldIsNull(i) ? QStringLiteral("<null>") : query->FieldText(i));
            lines << fields.join(u'|');
            query->Next();
        }
        return lines;
    };
    QString dump;
    for (const char *schemaName : {"main", "event"}) {
        const QString schema = QString::fromLatin1(schemaName);
        const QStringList tables = rows(QStringLiteral("SELECT name FROM ") + QuoteIdentifier(schema)
                                        + QStringLiteral(".sqlite_master WHERE type = 'table' ORDER BY name"));
        for (const QString &table : tables) {
            if (table == QLatin1String("message"))
                continue;
            const QString name = schema + u'.' + table;
            for (const QString &row : rows(QStringLiteral("SELECT * FROM ") + QuoteIdentifier(schema) + u'.'
                                           + QuoteIdentifier(table) + QStringLiteral(" ORDER BY 1")))
                dump += name + QStringLiteral(": ") + row + u'\n';
        }
    }
    return dump;
}

// The audit lines of stored rows in the message log.
inline int CountAuditLines(TNexus_ServerEngine &engine)
{
    TQueryGuard query(engine);
    query->SetSQL(QStringLiteral("SELECT count(*) FROM message WHERE msg LIKE 'Inserted %' OR msg LIKE 'Updated %' "
                                 "OR msg LIKE 'Deleted %'"));
    query->Open();
    return int(query->FieldInt(0));
}
