#pragma once
// A read of the database that fails in the middle of a run: counts the
// queries (SELECT statements) that run on the connection and makes the n-th
// one fail as SQLite fails a statement it was told to stop (SQLITE_INTERRUPT).
//
//   TInterruptedReads reads(engine.GetDatabase());      // counts only
//   run();  const int total = reads.Count();
//   TInterruptedReads failing(engine.GetDatabase(), total / 2);
//   run();  EXPECT_TRUE(failing.Interrupted());

#include "database/SqliteDb.h"

#include <sqlite3.h>

#include <cctype>

class TInterruptedReads {
public:
    // `failAt` counts from 1; 0 only counts.
    explicit TInterruptedReads(TSqliteDb &db, int failAt = 0) : handle_(db.Handle()), failAt_(failAt)
    {
        sqlite3_trace_v2(handle_, SQLITE_TRACE_STMT, &TInterruptedReads::Trace, this);
        sqlite3_progress_handler(handle_, 1, &TInterruptedReads::Progress, this);
    }
    ~TInterruptedReads()
    {
        sqlite3_progress_handler(handle_, 0, nullptr, nullptr);
        sqlite3_trace_v2(handle_, 0, nullptr, nullptr);
    }
    TInterruptedReads(const TInterruptedReads &) = delete;
    TInterruptedReads &operator=(const TInterruptedReads &) = delete;

    int Count() const { return count_; }
    bool Interrupted() const { return interrupted_; }
    // The query that was made to fail.
    const QString &InterruptedSql() const { return interruptedSql_; }

private:
    static bool IsQuery(const char *sql)
    {
        while (sql && *sql && std::isspace(static_cast<unsigned char>(*sql)))
            ++sql;
        return sql && sqlite3_strnicmp(sql, "SELECT", 6) == 0;
    }
    static int Trace(unsigned type, void *context, void *statement, void *)
    {
        if (type != SQLITE_TRACE_STMT)
            return 0;
        auto *self = static_cast<TInterruptedReads *>(context);
        const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement));
        if (!IsQuery(sql))
            return 0;
        if (++self->count_ == self->failAt_) {
            self->pending_ = true;
            self->interruptedSql_ = QString::fromUtf8(sql);
        }
        return 0;
    }
    static int Progress(void *context)
    {
        auto *self = static_cast<TInterruptedReads *>(context);
        if (!self->pending_)
            return 0;
        self->pending_ = false;
        self->interrupted_ = true;
        return 1;
    }

    sqlite3 *handle_;
    int failAt_;
    int count_ = 0;
    bool pending_ = false;
    bool interrupted_ = false;
    QString interruptedSql_;
};
