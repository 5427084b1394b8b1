#pragma once
// The process's peak resident memory, to show that a piece of work never
// held a large thing in memory:
//
//   TPeakMemory peak;          // the peak set back to what is resident now
//   DoTheWork();
//   EXPECT_LT(peak.GrowthBytes(), limit);
//
// Linux only: the peak (VmHWM of /proc/self/status) is set back by writing
// 5 to /proc/self/clear_refs. Where that cannot be done, the growth is
// measured from the peak so far, which can only hide growth, never invent
// it; Usable says whether the peak was set back.

#include <QByteArray>
#include <QFile>

#include <cstdint>

class TPeakMemory {
public:
    TPeakMemory()
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        m_usable = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        m_start = m_usable ? Field("VmRSS:") : Field("VmHWM:");
    }

    bool Usable() const { return m_usable; }
    // How far the peak rose above the resident memory at the start.
    int64_t GrowthBytes() const { return Field("VmHWM:") - m_start; }

    // A field of /proc/self/status in bytes (the file gives kB); -1 when
    // missing.
    static int64_t Field(const char *name)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(name))
                return line.mid(int(qstrlen(name))).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        return -1;
    }

private:
    bool m_usable = false;
    int64_t m_start = 0;
};
