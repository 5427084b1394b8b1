#pragma once
// A program folder in the system's temporary folder whose database a
// benchmark fills once before it measures.

#include "database/ServerEngine.h"

#include <QTemporaryDir>

#include <memory>

// A new folder with a fresh database that fill(engine) has filled; closed.
template <class Fill>
std::unique_ptr<QTemporaryDir> MakeFilledFolder(Fill fill)
{
    auto folder = std::make_unique<QTemporaryDir>();
    TNexus_ServerEngine engine(folder->path());
    engine.Open(true);
    fill(engine);
    engine.Close(true);
    return folder;
}
