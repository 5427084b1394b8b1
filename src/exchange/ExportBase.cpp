// The shared level of the export chain: notifications, counters, value forms
// and run control.

#include "exchange/ExportBase.h"

#include "common/DateTimeFormat.h"
#include "common/TextSource.h"
#include "exchange/DataExport.h"
#include "model/Event.h"
#include "model/MasterData.h"
#include "model/Parameter.h"

#include <optional>
#include <utility>

namespace {

const QString kFallbackTime = QStringLiteral("00:00:00");

QChar FirstOr(const QString &text, QChar fallback)
{
    return text.isEmpty() ? fallback : text.front();
}

// The date-time by a [Format] pattern; the fallback when the value is not a
// valid date-time or the pattern cannot be formatted.
QString FormatByPattern(const QString &pattern, const QDateTime &when, const TCore_Parameter *parameter,
                        const QString &fallback)
{
    if (!when.isValid())
        return fallback;
    const QChar dateSeparator = parameter ? FirstOr(parameter->DateSeparator, u'.') : QChar(u'.');
    const QChar timeSeparator = parameter ? FirstOr(parameter->TimeSeparator, u':') : QChar(u':');
    const std::optional<QString> text = FormatDateTimePattern(pattern, when, dateSeparator, timeSeparator);
    return text ? *text : fallback;
}

QString TwoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QChar(u'0'));
}

} // namespace

TExportError::TExportError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}

TExportCancelled::TExportCancelled() : TExportError(QStringLiteral("The export was cancelled.")) {}

TExportCancelled::TExportCancelled(const QString &text) : TExportError(text) {}

TExportBaseFile::TExportBaseFile(TImportServices services) : m_services(std::move(services))
{
    // The levels above call their own Reset from their constructors; this
    // one is not virtual here yet, so it resets only the base.
    TExportBaseFile::Reset();
}

TExportBaseFile::~TExportBaseFile() = default;

void TExportBaseFile::Reset()
{
    StepCounter = 0;
    StepTotal = 0;
    RecordCounter = 0;
}

void TExportBaseFile::ClearEvents()
{
    OnProgress = nullptr;
    OnStatus = nullptr;
    OnCounter = nullptr;
    OnFinished = nullptr;
}

// ---- Value forms -----------------------------------------------------------------

QString TExportBaseFile::FormatBoolean(bool value, bool typed) const
{
    if (typed)
        return value ? QStringLiteral("1") : QStringLiteral("0");
    const TCore_Parameter *parameter = m_services.Parameter;
    if (value)
        return parameter ? parameter->TrueWord : QStringLiteral("Ja");
    return parameter ? parameter->FalseWord : QStringLiteral("Nein");
}

QString TExportBaseFile::FormatDate(bool typed, const QDateTime &date) const
{
    if (!date.isValid())
        return kExportFallbackDate;
    if (typed) {
        const QDate day = date.date();
        if (day.year() < 1 || day.year() > 9999)
            return kExportFallbackDate;
        return TwoDigits(day.day()) + u'.' + TwoDigits(day.month()) + u'.' +
               QStringLiteral("%1").arg(day.year(), 4, 10, QChar(u'0'));
    }
    const TCore_Parameter *parameter = m_services.Parameter;
    const QString pattern = parameter ? parameter->DateFormat : QStringLiteral("DD.MM.YYYY");
    return FormatByPattern(pattern, date, parameter, kExportFallbackDate);
}

QString TExportBaseFile::FormatTime(bool typed, const QDateTime &time) const
{
    // A time of day without a date (QDateTime(QDate(), time)) is a time all
    // the same.
    const QTime t = time.time();
    if (!t.isValid())
        return kFallbackTime;
    if (typed)
        return TwoDigits(t.hour()) + u':' + TwoDigits(t.minute()) + u':' + TwoDigits(t.second());
    const TCore_Parameter *parameter = m_services.Parameter;
    const QString pattern = parameter ? parameter->TimeFormat : QStringLiteral("HH:NN:SS");
    const QDateTime when = time.isValid() ? time : QDateTime(QDate(1899, 12, 30), t);
    return FormatByPattern(pattern, when, parameter, kFallbackTime);
}

// ---- Notifications -----------------------------------------------------------------

void TExportBaseFile::NotifyExporting(const QString &name)
{
    if (OnStatus)
        OnStatus(QStringLiteral("Exporting \"") + name + u'"');
    Yield();
}

void TExportBaseFile::NotifyLoadingEvent()
{
    if (OnStatus)
        OnStatus(QStringLiteral("Loading active Event..."));
    // Loading takes a moment: let the status line paint first.
    Yield(true);
}

void TExportBaseFile::RecordStep(int32_t position, int32_t maximum)
{
    ++RecordCounter;
    if (OnProgress)
        OnProgress(position, maximum);
    if (OnCounter)
        OnCounter(RecordCounter);
    // A Cancel pressed while the window's events ran ends the run here.
    Yield();
    CheckStop();
}

void TExportBaseFile::Step(bool countsFile)
{
    ++StepCounter;
    if (countsFile) {
        ++RecordCounter;
        if (OnCounter)
            OnCounter(RecordCounter);
    }
    if (OnProgress)
        OnProgress(static_cast<int32_t>(StepCounter), StepTotal);
    Yield();
    CheckStop();
}

TQOR_Event *TExportBaseFile::FindActiveEvent() const
{
    if (!m_services.MasterData)
        return nullptr;
    return m_services.MasterData->Events().FindFirstNotArchived();
}

bool TExportBaseFile::EnsureActiveEvent()
{
    const TQOR_Event *active = FindActiveEvent();
    if (!active || !m_services.Host)
        return false;
    const uint32_t activeKey = active->GetKey();
    const uint32_t openKey = m_services.Host->OpenEventKey();
    if (openKey == activeKey && openKey != 0)
        return true;
    // The event tables hold only the open event: exporting them while
    // another one is open would give that event's rows under the active
    // event's name.
    if (openKey != 0)
        return false;
    NotifyLoadingEvent();
    if (!m_services.Host->LoadEventByKey(activeKey))
        return false;
    return m_services.Host->OpenEventKey() == activeKey;
}

// ---- Run control ------------------------------------------------------------------

void TExportBaseFile::RequestStop()
{
    m_pacer.RequestStop();
}

bool TExportBaseFile::StopRequested() const
{
    return m_pacer.StopRequested();
}

void TExportBaseFile::CheckStop() const
{
    if (!m_pacer.StopRequested())
        return;
    if (m_services.Texts)
        throw TExportCancelled(Text(TextId(0x31A8)));
    throw TExportCancelled();
}

void TExportBaseFile::ClearStop()
{
    m_pacer.ClearStop();
}

void TExportBaseFile::Yield(bool force)
{
    m_pacer.Yield(m_services, force);
}

QString TExportBaseFile::Text(int textId) const
{
    return m_services.Texts ? m_services.Texts->GetText(textId) : QString::number(textId);
}
