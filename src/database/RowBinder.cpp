/*
 * Runs a select made only of numbered parameters, so that the map's column readers can take bound
 * values as a result row. For each row the caller binds through Statement(), then calls Read().
 */
#include "database/RowBinder.h"

#include "database/ColumnMap.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"

TRowBinder::TRowBinder(TSqliteDb &db, const TColumnMap &map, std::vector<const TColumn *> columns)
    : m_map(map), m_columns(std::move(columns)), m_query(std::make_unique<TNexusQuery>(db))
{
    QString sql = QStringLiteral("SELECT ");
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (i > 0)
            sql += QStringLiteral(", ");
        sql += u'?' + QString::number(i + 1);
    }
    // With no columns the text would end after SELECT, which SQLite rejects; a constant 0 keeps it
    // valid.
    if (m_columns.empty())
        sql += u'0';
    m_query->SetSQL(sql);
    m_query->Params();
}

TRowBinder::~TRowBinder() = default;

TSqliteStatement &TRowBinder::Statement()
{
    return m_query->Params();
}

void TRowBinder::Read(TBaseObject &entity)
{
    m_map.RequireFits(entity);
    m_query->Open();
    for (size_t i = 0; i < m_columns.size(); ++i)
        m_columns[i]->read(entity, *m_query, static_cast<int>(i));
    m_query->Params().Reset();
}
