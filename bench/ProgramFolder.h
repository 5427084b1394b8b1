#pragma once
// A program folder in the system's temporary folder whose database a
// benchmark fills once before it measures.

#include "core/BaseForm.h"
#include "database/ServerEngine.h"
#include "model/MasterData.h"
#include "platform/EventBus.h"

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

// An administration dialog shown over the master data of a program folder,
// as the program opens it.
template <class Flow>
struct TOpenDialogOf {
    explicit TOpenDialogOf(const QString &folder) : engine(folder) {
        engine.Open(true);
        data = std::make_unique<TCore_MasterData>(engine);
        data->LoadAll();
        env.Engine = &engine;
        env.MasterData = data.get();
        env.EventBus = &bus;
        flow = std::make_unique<Flow>(env);
        flow->Show();
    }
    ~TOpenDialogOf() {
        flow.reset();
        data.reset();
        engine.Close(true);
    }
    TOpenDialogOf(const TOpenDialogOf &) = delete;
    TOpenDialogOf &operator=(const TOpenDialogOf &) = delete;

    TNexus_ServerEngine engine;
    std::unique_ptr<TCore_MasterData> data;
    TCore_EventHandle bus;
    TDialogEnvironment env;
    std::unique_ptr<Flow> flow;
};
