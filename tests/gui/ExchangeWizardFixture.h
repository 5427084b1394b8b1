#pragma once
// The import and export dialogs over a whole program folder: the export
// chain's populated program (exchange/ExportFixture.h: database, master data
// with clubs, sections, persons and registrations, a race manager behind the
// host, the data manager), the English language file of that folder with its
// form setup, a shown stand-in main window with an MDI area, and the two
// contexts the dialogs are opened with (TDialogEnvironment, TExchangeContext).
//
//   class TMyTest : public TExchangeWizardFixture {};
//   TEST_F(TMyTest, Something) {
//       auto flow = std::make_unique<TFlow_DataImport>(env, context);
//       flow->Show();
//       Control<QPushButton>(*flow->Form(), "btnNext")->click();
//   }
//
// The folder is populated unless the test class says otherwise
// (PopulateMasterData). Message boxes are answered with TMessageBoxAnswers
// (BoxAnswers.h); loading progress the dialogs show through the context is
// kept in loadingSink. Lines of the message log (TFlow_Handle::WriteEventLog)
// go to the program's table "message".

#include "BoxAnswers.h"
#include "HangGuard.h"
#include "MessageReceiver.h"
#include "core/BaseForm.h"
#include "core/FormSetup.h"
#include "core/Language.h"
#include "common/Routines.h"
#include "database/BaseObject.h"
#include "exchange/ExportFixture.h"
#include "gui/exchange/ExchangeContext.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QMdiArea>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class TExchangeWizardFixture : public ::testing::Test {
protected:
    std::unique_ptr<TExportProgram> program;
    std::unique_ptr<TCore_Language> language;
    std::unique_ptr<TCore_FormSetup> setup;
    std::unique_ptr<QWidget> mainWindow;
    QMdiArea *area = nullptr;
    TMessageReceiver receiver;
    TDialogEnvironment env;
    TExchangeContext context;
    // How often a dialog set (true) or unset (false) its loading sink.
    int loadingSinksSet = 0;
    int loadingSinksUnset = 0;
    // The sink last set; empty when the last call unset it.
    std::function<void(int, int)> loadingSink;

    // Override with false for a folder with the bare master data of a fresh
    // database.
    virtual bool PopulateMasterData() const { return true; }

    void SetUp() override
    {
        program = std::make_unique<TExportProgram>();
        if (PopulateMasterData())
            program->Populate();
        // The dialogs' lines of the message log go to the program's table
        // "message", as in the program.
        InstallEventLogSink(*program->engine);
        const QString root = program->Root();
        language = std::make_unique<TCore_Language>(root, nullptr, [](const QString &) {});
        language->SetLanguage(0, true);
        setup = std::make_unique<TCore_FormSetup>(root, *language);

        mainWindow = std::make_unique<QWidget>();
        area = new QMdiArea(mainWindow.get());
        area->resize(1200, 900);
        mainWindow->move(10, 20);
        mainWindow->resize(1200, 900);
        mainWindow->show();

        env.FormSetup = setup.get();
        env.MainWindow = mainWindow.get();
        env.MdiArea = area;
        env.MessageReceiver = &receiver;
        env.ProgramFolder = root;
        env.Engine = program->engine.get();
        env.Parameter = program->parameter.get();
        env.MasterData = program->masterData.get();
        env.RaceConfig = program->Race().config.get();
        env.EventBus = &program->bus;

        FillContext();
    }

    void TearDown() override
    {
        // The dialogs go first (the test's own members), then the windows,
        // then the program under them.
        mainWindow.reset();
        setup.reset();
        language.reset();
        SetEventLogSink({});
        program.reset();
    }

    // The context as the application object fills it, over the program.
    void FillContext()
    {
        context = TExchangeContext{};
        context.DataManager = &program->Manager();
        context.Services = program->services;
        TExportProgram *p = program.get();
        context.EventLoaded = [p] { return p->RaceManager().IsEventLoaded(); };
        context.ListenLoadingProgress = [this](std::function<void(int, int)> sink) {
            if (sink)
                ++loadingSinksSet;
            else
                ++loadingSinksUnset;
            loadingSink = std::move(sink);
        };
    }

    QString Root() const { return program->Root(); }

    // ---- Controls by name ----------------------------------------------------
    template <class T = QWidget>
    static T *Control(const QWidget &form, const char *name)
    {
        T *control = form.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    // The texts of a model's column, row by row.
    static QStringList ColumnTexts(const QAbstractItemModel *model, int column)
    {
        QStringList texts;
        if (!model)
            return texts;
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->data(model->index(row, column)).toString();
        return texts;
    }

    // ---- Files -----------------------------------------------------------------
    // A file in the program folder (its folders made), as bytes.
    QString WriteFile(const QString &relative, const QByteArray &bytes)
    {
        const QString path = Root() + relative;
        WriteTestFile(path, bytes);
        return path;
    }
    // A UTF-16 LE text file with byte-order mark and CR LF (mapping files).
    QString WriteUtf16File(const QString &relative, const QString &text)
    {
        QString crlf = text;
        crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n"));
        QByteArray bytes("\xFF\xFE", 2);
        bytes.append(reinterpret_cast<const char *>(crlf.utf16()), crlf.size() * 2);
        return WriteFile(relative, bytes);
    }

    // An export of the program made through the export chain: a table kind
    // as CSV (format 1) or Excel (2); the file written to Export/. Empty when
    // the export failed.
    QString ExportTable(int format, int kind, const QString &prefix)
    {
        if (!program->RunTableExport(format, kind))
            return QString();
        return FindResultFile(program->ExportFolder(), prefix);
    }
};
