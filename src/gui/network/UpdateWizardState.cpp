/*
 * Decides which page of the wizard is shown, which buttons can be used and what work a page change
 * starts, and computes the texts of the log and the download figures. Each user action checks that
 * it applies now and then goes through SetPage, which returns the work to start. The caller
 * brackets that work with EnterBusy and LeaveBusy, and the button flags are derived again on each
 * step. TDownloadMeter takes its clock as a parameter and reads no time itself.
 */
#include "gui/network/UpdateWizardState.h"

#include <cmath>

// In practice this leads from page 0 to page 1, because SetPage(1) switches NextEnabled off. Pages
// 2 and 3 are entered through StartDownload and StartImport.
TUpdateWizardState::TWork TUpdateWizardState::Next() {
    if (m_busy || !m_buttons.NextEnabled || m_page >= 2)
        return None;
    return SetPage(m_page + 1);
}

TUpdateWizardState::TWork TUpdateWizardState::Back() {
    if (m_busy || !m_buttons.BackEnabled || m_page <= 0)
        return None;
    return SetPage(m_page - 1);
}

TUpdateWizardState::TWork TUpdateWizardState::StartDownload() {
    if (m_busy || !m_buttons.StartVisible || !m_buttons.StartEnabled)
        return None;
    // Switched off before the page changes, so a second click returns None instead of starting the
    // download twice.
    m_buttons.StartEnabled = false;
    return SetPage(2);
}

TUpdateWizardState::TWork TUpdateWizardState::StartImport() {
    if (m_busy || !m_buttons.ImportVisible || !m_buttons.ImportEnabled)
        return None;
    m_buttons.ImportEnabled = false;
    return SetPage(3);
}

TUpdateWizardState::TWork TUpdateWizardState::SetPage(int page) {
    m_page = page;
    m_buttons.StartVisible = false;
    m_buttons.ImportVisible = false;
    m_buttons.CheckVisible = false;
    // The general rule comes first; the cases below then narrow it for their page.
    m_buttons.BackEnabled = page > 0;
    m_buttons.NextEnabled = page < 2;
    switch (page) {
    case 0:
        // Returning to the source page forgets the check, so the next visit to page 1 in download
        // mode runs it again.
        m_checkDone = false;
        // The source choice may be changed again: Next follows the mode.
        ChooseMode(m_mode);
        return None;
    case 1: {
        m_buttons.NextEnabled = false;
        TWork work = None;
        // An import reads its file on each entry. In download mode the check runs unless it is
        // already done, in which case there is no work.
        if (m_mode == ImportMode) {
            m_buttons.ImportVisible = true;
            work = BuildFromFile;
        } else if (!m_checkDone) {
            work = RunCheck;
        }
        m_buttons.StartVisible = true;
        UpdateStartButtons();
        return work;
    }
    case 2:
        m_buttons.BackEnabled = false;
        m_buttons.StartVisible = true;
        return Download;
    case 3:
        m_buttons.BackEnabled = false;
        return Install;
    default:
        return None;
    }
}

// Any value other than ImportMode counts as download. The file choice survives a change of mode:
// pick a file, switch to download and back, and Next is enabled at once.
void TUpdateWizardState::ChooseMode(int mode) {
    m_mode = mode == ImportMode ? ImportMode : DownloadMode;
    if (m_mode == DownloadMode) {
        m_buttons.KeepEnabled = true;
        m_buttons.PackageFileEnabled = false;
        if (m_page == 0)
            m_buttons.NextEnabled = true;
    } else {
        m_buttons.KeepEnabled = false;
        m_buttons.PackageFileEnabled = true;
        if (m_page == 0)
            m_buttons.NextEnabled = m_fileChosen;
    }
}

void TUpdateWizardState::ChoosePackageFile(bool chosen) {
    m_fileChosen = chosen;
    if (m_page == 0 && m_mode == ImportMode)
        m_buttons.NextEnabled = chosen;
}

void TUpdateWizardState::SetAnySelected(bool any) {
    m_anySelected = any;
    UpdateStartButtons();
}

// Does nothing while busy; the selection stays in m_anySelected and takes effect when LeaveBusy
// calls this again.
void TUpdateWizardState::UpdateStartButtons() {
    if (m_page != 1 || m_busy)
        return;
    if (m_mode == DownloadMode)
        m_buttons.StartEnabled = m_anySelected;
    else
        m_buttons.ImportEnabled = m_anySelected;
}

void TUpdateWizardState::EnterBusy() {
    m_busy = true;
    // Cancel stays enabled: it aborts whatever runs.
    m_buttons.CancelEnabled = true;
    m_buttons.BackEnabled = false;
    m_buttons.NextEnabled = false;
    if (m_page == 1) {
        m_buttons.CheckEnabled = false;
        m_buttons.StartEnabled = false;
        m_buttons.ImportEnabled = false;
    }
    if (m_page == 2)
        m_buttons.StartEnabled = false;
    m_buttons.ProgressVisible = true;
}

void TUpdateWizardState::LeaveBusy() {
    // Must be cleared before UpdateStartButtons runs below, which returns early while m_busy is
    // set.
    m_busy = false;
    m_buttons.ProgressVisible = false;
    m_buttons.CancelEnabled = true;
    if (m_page == 1) {
        m_buttons.BackEnabled = true;
        m_buttons.CheckEnabled = true;
        UpdateStartButtons();
    }
    if (m_page == 2) {
        // A failed download may be tried again when the check had listed
        // the packages.
        m_buttons.StartVisible = m_checkDone;
        m_buttons.StartEnabled = m_checkDone;
    }
}

// Hours are dropped: 3723004 ms, or 1:02:03.004, with direction 1 and status 2 gives "[<]
// 02:03.004 [S]  " and the text. The text is appended outside arg(), so a "%1" in it stays as it
// is.
QString FormatUpdateLogLine(const QString &text, int direction, int status, int msecsOfDay) {
    static const char *const heads[] = {"[>]", "[<]", "[-]"};
    const char *head = direction >= 0 && direction <= 2 ? heads[direction] : "[-]";
    static const char *const letters[] = {"I", "E", "S", "F"};
    const char *letter = status >= 0 && status <= 3 ? letters[status] : "-";
    const int minutes = (msecsOfDay / 60000) % 60;
    const int seconds = (msecsOfDay / 1000) % 60;
    const int millis = msecsOfDay % 1000;
    const QString time = QStringLiteral("%1:%2.%3")
                             .arg(minutes, 2, 10, QLatin1Char('0'))
                             .arg(seconds, 2, 10, QLatin1Char('0'))
                             .arg(millis, 3, 10, QLatin1Char('0'));
    return QStringLiteral("%1 %2 [%3]  ").arg(QLatin1String(head), time, QLatin1String(letter)) + text;
}

// 125 gives "02:05", 6000 gives "100:00", and negative values give "00:00".
QString SecondsToClockText(int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2")
        .arg(qlonglong(seconds / 60), 2, 10, QLatin1Char('0'))
        .arg(qlonglong(seconds % 60), 2, 10, QLatin1Char('0'));
}

void TDownloadMeter::Start(int64_t totalSize, int64_t nowMs) {
    *this = TDownloadMeter();
    m_total = totalSize;
    m_startMs = nowMs;
    m_watchMs = nowMs;
}

void TDownloadMeter::StartPackage(int64_t nowMs) { m_watchMs = nowMs; }

void TDownloadMeter::PackageDone(int64_t bytes) { m_completed += bytes; }

void TDownloadMeter::Progress(int64_t received, int64_t receivedTotal, int64_t nowMs) {
    if (received <= 0)
        return;
    m_receivedTotal = receivedTotal;
    const int64_t watch = nowMs - m_watchMs;
    if (watch > 1000) {
        // A count below the last one means a new package has begun, so all its bytes are new:
        // after 900000, a count of 200000 adds 200000. Over 1600 ms that makes 125000 bytes per
        // second.
        const int64_t bytes = received < m_lastBytes ? received : received - m_lastBytes;
        m_speed = std::llround(double(bytes) * 1000.0 / double(watch));
        m_lastBytes = received;
        m_watchMs = nowMs;
    }
}

QString TDownloadMeter::ElapsedText(int64_t nowMs) const { return SecondsToClockText((nowMs - m_startMs) / 1000); }

// The speed test also prevents a division by zero. With 6000000 bytes left at 200000 per second
// the result is "00:30".
QString TDownloadMeter::RemainingText() const {
    if (m_speed <= 0)
        return QStringLiteral("00:00");
    const int64_t left = (m_total - m_receivedTotal) / m_speed;
    return left > 0 ? SecondsToClockText(left) : QStringLiteral("00:00");
}
