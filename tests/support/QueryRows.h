#pragma once
// The rows of a query on the program's database, each column as text: for
// checking what a test made the program store.

#include "database/ServerEngine.h"

#include <QString>

#include <vector>

inline std::vector<std::vector<QString>> QueryRows(TNexus_ServerEngine &engine, const QString &sql) {
    std::vector<std::vector<QString>> rows;
    TQueryGuard query(engine);
    query->SetSQL(sql);
    query->Open();
    for (; !query->Eof(); query->Next()) {
        std::vector<QString> row;
        for (int i = 0; i < query->FieldCount(); ++i)
            row.push_back(query->FieldText(i));
        rows.push_back(row);
    }
    return rows;
}
