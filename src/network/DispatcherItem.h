#pragma once
// A dispatcher item: one piece of live race data for the client interfaces,
// a code (the table in DataDispatcher.h) with key/value pairs.
//
// Each item takes a stamp from a process-wide counter that only grows; a
// clone keeps the stamp of its original. The interfaces send the message of
// an item to a client once: two items with the same code and stamp are the
// same item. Values are stored trimmed; key look-up ignores case and takes the
// first match.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class TDispatcherItem {
public:
    explicit TDispatcherItem(int32_t code);

    // A copy is a clone: same code, stamp and pairs.
    TDispatcherItem(const TDispatcherItem &) = default;
    TDispatcherItem(TDispatcherItem &&) noexcept = default;
    TDispatcherItem &operator=(const TDispatcherItem &) = default;
    TDispatcherItem &operator=(TDispatcherItem &&) noexcept = default;

    std::unique_ptr<TDispatcherItem> Clone() const;

    int32_t Code() const { return m_code; }
    uint64_t Stamp() const { return m_stamp; }
    // The stamp the next item created will take: every item made from now
    // on has this stamp or a later one.
    static uint64_t NextStamp();
    // Items of an event code each stand for themselves (a lap): they go to
    // the clients one by one, never replaced by a later item of the code.
    static bool IsEventCode(int32_t code);

    void AddText(const QString &key, const QString &text);
    void AddInteger(const QString &key, int64_t value);
    void AddInt64(const QString &key, int64_t value) { AddInteger(key, value); }
    // "-1" for true, "0" for false.
    void AddBoolean(const QString &key, bool value);

    // The value of the first pair whose key matches ignoring case, else the
    // default; the default too when the value is no integer or no boolean (an
    // integer, 0 false, or True or False in any letter case).
    QString GetText(const QString &key, const QString &defaultValue = QString()) const;
    int64_t GetInteger(const QString &key, int64_t defaultValue = 0) const;
    bool GetBoolean(const QString &key, bool defaultValue = false) const;
    bool HasKey(const QString &key) const;

    int Count() const { return int(m_keys.size()); }
    const QString &Key(int index) const { return m_keys.at(index); }
    const QString &Value(int index) const { return m_values.at(index); }

private:
    int IndexOf(const QString &key) const;

    int32_t m_code;
    uint64_t m_stamp;
    QStringList m_keys;
    QStringList m_values;
};

// The dispatcher codes.
enum TDispatcherCode : int32_t {
    dcEventData = 100,
    dcGroupResults = 200,
    dcGroupInfo = 201,
    dcNextGroupInfo = 202,
    dcRecordInfo = 203,
    dcRaceTime = 300,
    dcCountdown = 301,
    dcOffTime = 302,
    dcAfterTime = 303,
    dcScheduleDivergence = 304,
    dcRemainingMinutes = 305,
    dcRemainingSeconds = 306,
    dcRaceState = 400,
    dcRaceFinished = 401,
    dcRaceMode = 402,
    dcRatingScheme = 403,
    dcLoopPassed = 500,
    dcDischarge = 501,
    dcLapData = 502,
    dcTicketing = 600,
    dcTickerData = 601,
    dcLogoRefresh = 602,
    dcConfiguration = 603,
    dcReset = 604,
};

// What takes the items from the dispatcher: a client interface keeps a copy
// of the latest item of each code, and every item of an event code until it
// was handed on. Called on the dispatcher's thread.
class INet_ItemTarget {
public:
    virtual ~INet_ItemTarget() = default;
    virtual void QueueItem(const TDispatcherItem &item) = 0;
};
