#pragma once
// What the report tests share: a fake of the application services the
// report engine takes, over a temporary program folder of its own.
//
// Report and GUI texts answer like a language in miniature (the texts set,
// every other id as "<id>"); the tick only moves when a test moves it; save
// failures and log lines are recorded for the test to read.

#include "common/TextSource.h"
#include "reports/ReportServices.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// A settable language: the texts given, every other id as "<id>".
class TFakeReportTexts : public ITextSource {
public:
    TFakeReportTexts() = default;
    explicit TFakeReportTexts(std::map<int, QString> texts) : m_texts(std::move(texts)) {}
    QString GetText(int id) const override
    {
        const auto found = m_texts.find(id);
        return found != m_texts.end() ? found->second : QStringLiteral("<%1>").arg(id);
    }
    void Set(int id, const QString &text) { m_texts[id] = text; }
    void Clear() { m_texts.clear(); }

private:
    std::map<int, QString> m_texts;
};

class TFakeReportServices : public IReport_Services {
public:
    struct TSaveFailure {
        QString Title;
        QString Error;
    };

    // A fresh temporary program folder, removed with the fake.
    TFakeReportServices() : m_folder(m_temp.path() + u'/') {}
    // An existing program folder (left as it is).
    explicit TFakeReportServices(const QString &programFolder)
        : m_folder(programFolder.endsWith(u'/') ? programFolder : programFolder + u'/')
    {
    }

    // ---- IReport_Services ----
    QString ProgramFolder() const override { return m_folder; }
    const ITextSource &ReportTexts() const override { return m_reportTexts; }
    const ITextSource &GuiTexts() const override { return m_guiTexts; }
    QString ProductText() const override { return m_productText; }
    QString LogoFileName() const override { return m_logoFileName; }
    QSize LogoPrintSize() const override { return m_logoPrintSize; }
    QString Encoding() const override { return m_encoding; }
    bool IsLandscape() const override { return m_landscape; }
    void SetCurrentStyleSheet(const QString &reference) override { m_currentStyleSheet = reference; }
    QString DateFormat() const override { return m_dateFormat; }
    QString TimeFormat() const override { return m_timeFormat; }
    const TQOR_Event *LoadedEvent() const override { return m_event; }
    uint64_t TickMs() const override { return m_tick; }
    // Recorded in SaveFailures only (not among the log lines).
    void ReportSaveFailure(const QString &title, const QString &error) override
    {
        m_saveFailures.push_back({title, error});
    }
    void LogLine(const QString &line) override { m_logLines << line; }
    struct TInformation {
        QString Title;
        int TextId = 0;
        int LifetimeMs = 0;
    };
    void PostInformation(const QString &title, int textId, int lifetimeMs) override
    {
        m_informations.push_back({title, textId, lifetimeMs});
    }
    const std::vector<TInformation> &Informations() const { return m_informations; }
    void ClearInformations() { m_informations.clear(); }

    // ---- What a test sets ----
    // The program folder, ending in '/'; File("Config/x") is a path in it.
    QString File(const QString &relative) const { return m_folder + relative; }
    bool MakeFolder(const QString &relative) const { return QDir().mkpath(m_folder + relative); }
    void SetReportText(int id, const QString &text) { m_reportTexts.Set(id, text); }
    void SetGuiText(int id, const QString &text) { m_guiTexts.Set(id, text); }
    TFakeReportTexts &ReportTextsToSet() { return m_reportTexts; }
    TFakeReportTexts &GuiTextsToSet() { return m_guiTexts; }
    void SetProductText(const QString &text) { m_productText = text; }
    void SetLogoFileName(const QString &name) { m_logoFileName = name; }
    void SetLogoPrintSize(QSize size) { m_logoPrintSize = size; }
    void SetEncoding(const QString &encoding) { m_encoding = encoding; }
    void SetLandscape(bool landscape) { m_landscape = landscape; }
    void SetDateFormat(const QString &format) { m_dateFormat = format; }
    void SetTimeFormat(const QString &format) { m_timeFormat = format; }
    void SetLoadedEvent(const TQOR_Event *event) { m_event = event; }
    void SetTick(uint64_t tick) { m_tick = tick; }
    void AdvanceTick(uint64_t ms) { m_tick += ms; }

    // ---- What a test reads ----
    const QString &CurrentStyleSheet() const { return m_currentStyleSheet; }
    const std::vector<TSaveFailure> &SaveFailures() const { return m_saveFailures; }
    const QStringList &LogLines() const { return m_logLines; }
    void ClearRecords()
    {
        m_saveFailures.clear();
        m_logLines.clear();
    }

private:
    QTemporaryDir m_temp;
    QString m_folder;
    TFakeReportTexts m_reportTexts;
    TFakeReportTexts m_guiTexts;
    QString m_productText = QStringLiteral("QOR Server test");
    QString m_logoFileName = QStringLiteral("logo.gif");
    QSize m_logoPrintSize{240, 60};
    QString m_encoding = QStringLiteral("UTF-8");
    bool m_landscape = false;
    QString m_currentStyleSheet;
    QString m_dateFormat = QStringLiteral("DD.MM.YYYY");
    QString m_timeFormat = QStringLiteral("HH:NN:SS");
    const TQOR_Event *m_event = nullptr;
    uint64_t m_tick = 1000;
    std::vector<TSaveFailure> m_saveFailures;
    std::vector<TInformation> m_informations;
    QStringList m_logLines;
};
