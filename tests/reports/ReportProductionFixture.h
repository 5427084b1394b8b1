#pragma once
// Report production over a real event database: the race manager's fixture
// (a qualifying group of three drivers, heats 1 and 2, heat 1 selected) in a
// temporary program folder that holds the shipped report templates, page
// templates and layout files, the report managers over a fake of the
// application services, and the report manager installed as the race
// manager's report writer.

#include "common/FileUtils.h"
#include "common/TextCodec.h"
#include "model/Event.h"
#include "race/RaceManager.h"
#include "reports/HeaderManager.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportManager.h"

#include "race/RaceManagerFixture.h"
#include "ReportFakes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// A name with markup, an entity and a report placeholder in it, as a hostile
// user may type one: a report shows it as plain text.
inline const QString kHostileName = QStringLiteral("<b>&\"[$REPORT_DATA]");

class TReportProductionFixture : public TRaceManagerFixture {
protected:
    void SetUp() override
    {
        TRaceManagerFixture::SetUp();
        // The shipped files, as a fresh program folder has them.
        for (const char *folder : {"Config/Template", "Config/StyleSheets", "Config/Report", "Template"})
            CopyFolder(QStringLiteral(QOR_DATA_DIR "/") + QLatin1String(folder), programFolder_ + QLatin1String(folder));
        race_->GetCurrentEvent().SetKey(event_->GetKey());
        race_->GetCurrentEvent().SetEventName(QStringLiteral("Club Cup"));
        race_->GetCurrentEvent().SetReportPrefix(QStringLiteral("Cup"));
        Section().SetCode(QStringLiteral("EL"));
        reports_ = std::make_unique<TFakeReportServices>(programFolder_);
        for (auto [id, text] : std::initializer_list<std::pair<int, const char *>>{
                 {12412, "Organiser:"}, {12413, "Date:"}, {12415, "Track:"}, {12353, "Qualifying"},
                 {178, "Practice"}, {12362, "Training"}, {12375, "Heat"}, {16047, "Lap chart"}})
            reports_->SetReportText(id, QString::fromLatin1(text));
        MakeManagers();
    }
    void TearDown() override
    {
        DropManagers();
        reports_.reset();
        TRaceManagerFixture::TearDown();
    }

    // The report managers (anew, over the files as they are now) with the
    // report manager installed in the race manager.
    void MakeManagers()
    {
        DropManagers();
        header_ = std::make_unique<TReport_HeaderManager>(*reports_);
        header_->Load();
        configs_ = std::make_unique<TReport_ConfigManager>(*reports_);
        configs_->LoadAll();
        manager_ = std::make_unique<TRace_ReportManager>(TReport_Environment{*reports_, *race_, *configs_, *header_});
        race_->SetReportWriter(manager_.get());
    }
    void DropManagers()
    {
        if (race_)
            race_->SetReportWriter(nullptr);
        manager_.reset();
        configs_.reset();
        header_.reset();
    }

    // The local date and time the online race pages are named by.
    void SetNow(const QDateTime &now)
    {
        manager_->SetClock([now] { return now; });
    }

    QString ReportsFolder() const { return programFolder_ + QStringLiteral("Reports/"); }
    QString EventFolder() const
    {
        return ReportsFolder() + MakeFileNameSafe(race_->GetCurrentEvent().GetReportFolderName()) + u'/';
    }

    // Every folder and file below the folder, as paths relative to it.
    static QStringList Tree(const QString &folder)
    {
        QStringList entries;
        QStringList files;
        ListFolders(folder, true, entries, false);
        ListFiles(folder, true, files, true);
        for (const QString &file : files)
            entries << QDir(folder).relativeFilePath(file);
        entries.sort();
        return entries;
    }

    static QByteArray Bytes(const QString &file)
    {
        QByteArray bytes;
        ReadFileBytes(file, bytes);
        return bytes;
    }
    static QString Text(const QString &file) { return TextCodec::DecodeTextFile(Bytes(file)); }
    // A text file in the program's form: UTF-16 LE with its mark.
    static bool WriteUtf16(const QString &file, const QString &text)
    {
        QDir().mkpath(QFileInfo(file).path());
        return WriteFileAtomically(file, TextCodec::ToUtf16Le(text, true));
    }
    static bool WriteBytes(const QString &file, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(file).path());
        return WriteFileAtomically(file, bytes);
    }

    // Three drivers run a short qualifying heat: driver 1 three laps,
    // driver 2 two, driver 3 one; the heat is closed through the race
    // manager. The page the writer made, "-" for none.
    QString RunAndCloseQualifyingHeat()
    {
        StartQualifyingHeat(60);
        const uint32_t times[3][3] = {{5000, 25000, 45000}, {6000, 27000, 0}, {7000, 0, 0}};
        for (int lap = 0; lap < 3; ++lap)
            for (int driver = 0; driver < 3; ++driver)
                if (times[driver][lap] != 0)
                    race_->AddPassing(Passing(driver + 1, times[driver][lap]));
        clock_.Advance(60000);
        QString outFile;
        race_->CloseHeat(nullptr, QString(), outFile);
        return outFile;
    }

    std::unique_ptr<TFakeReportServices> reports_;
    std::unique_ptr<TReport_HeaderManager> header_;
    std::unique_ptr<TReport_ConfigManager> configs_;
    std::unique_ptr<TRace_ReportManager> manager_;
};
