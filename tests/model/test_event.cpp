#include "model/Event.h"
#include "model/MasterData.h"

#include "common/Routines.h"
#include "database/BaseObject.h"
#include "database/ServerEngine.h"

#include "EngineFixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>

#include <memory>

namespace {

class EventTest : public TEngineFixture {
protected:
    std::unique_ptr<TQOR_Event> NewEvent(const QString &name)
    {
        auto event = std::make_unique<TQOR_Event>(*engine_);
        event->SetEventName(name);
        return event;
    }

    QString Stored(uint32_t key, const QString &column) { return TEngineFixture::Stored(QStringLiteral("events"), key, column); }

    QStringList Messages() { return AuditLines(); }
};

TEST_F(EventTest, ANewEventHoldsTheDefaultsOfItsColumns)
{
    const QDateTime before = QDateTime::currentDateTime();
    auto event = NewEvent(QString());
    EXPECT_EQ(event->GetKey(), 0u);
    EXPECT_GE(event->GetStartDate(), before);
    EXPECT_GE(event->GetEndDate(), before);
    EXPECT_EQ(event->GetLogoPrintSize(), QSize(240, 60));
    EXPECT_FALSE(event->IsArchived());

    const uint32_t key = event->Insert();
    struct Case {
        const char *column;
        const char *value;
    };
    const Case cases[] = {
        {"event_type", "1"}, {"event_number", "1"}, {"max_registrations", "120"}, {"sports", "0"},
        {"report_version", "0"}, {"version", "0"}, {"flag", "0"}, {"archived", "0"}, {"transfer_clubs", "0"},
        {"locked", "0"}, {"event_name", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Stored(key, QString::fromLatin1(c.column)), QString::fromLatin1(c.value)) << c.column;
    // Every date of a new event is the moment it was made.
    for (const char *column : {"startdate", "enddate", "open_registration", "close_registration"}) {
        const QDateTime stored = DayNumberToDateTime(Stored(key, QString::fromLatin1(column)).toDouble());
        EXPECT_GE(stored, before.addMSecs(-1)) << column;
        EXPECT_LE(stored, QDateTime::currentDateTime()) << column;
    }
}

TEST_F(EventTest, InsertLoadUpdateAndDeleteWithTheirAuditLines)
{
    auto event = NewEvent(QStringLiteral("Winter Cup 100%"));
    event->SetDates(QDateTime(QDate(2026, 1, 10), QTime(9, 0)), QDateTime(QDate(2026, 1, 11), QTime(18, 0)));
    event->SetHostId(4);
    event->SetLogoFile(QStringLiteral("cup.png"), QSize(300, 80));
    event->SetVersion(34);
    event->SetFlag(1);
    event->SetCompleted(true);
    event->SetLocked(true);
    const uint32_t key = event->Insert();
    ASSERT_GT(key, 0u);
    EXPECT_NE(event->GetForeignKey(), 0);
    EXPECT_EQ(Stored(key, QStringLiteral("f_key")), QString::number(event->GetForeignKey()));

    auto loaded = LoadEntities<TQOR_Event>(*engine_, QStringLiteral("event_name = ?1"), {event->GetEventName()});
    ASSERT_EQ(loaded.size(), 1u);
    const TQOR_Event &copy = *loaded[0];
    EXPECT_EQ(copy.GetKey(), key);
    EXPECT_EQ(copy.GetForeignKey(), event->GetForeignKey());
    EXPECT_EQ(copy.GetEventName(), event->GetEventName());
    EXPECT_EQ(copy.GetStartDate(), event->GetStartDate());
    EXPECT_EQ(copy.GetEndDate(), event->GetEndDate());
    EXPECT_EQ(copy.GetDateText(), QStringLiteral("10.01.2026 - 11.01.2026"));
    EXPECT_EQ(copy.GetHostId(), 4u);
    EXPECT_EQ(copy.GetLogoFileName(), QStringLiteral("cup.png"));
    EXPECT_EQ(copy.GetVersion(), 34);
    EXPECT_EQ(copy.GetFlag(), 1u);
    EXPECT_TRUE(copy.IsCompleted());
    EXPECT_FALSE(copy.IsArchived());
    // The stored lock is read back, so that an update does not lift it.
    EXPECT_TRUE(copy.GetLocked());
    // Not stored: the organiser's name and the logo's print size.
    EXPECT_EQ(copy.GetHostName(), QString());
    EXPECT_EQ(copy.GetLogoPrintSize(), QSize(240, 60));

    loaded[0]->SetArchived(true);
    loaded[0]->SetEventName(QStringLiteral("Winter Cup II"));
    ASSERT_TRUE(loaded[0]->Update());
    EXPECT_EQ(Stored(key, QStringLiteral("archived")), QStringLiteral("1"));
    EXPECT_EQ(Stored(key, QStringLiteral("locked")), QStringLiteral("1"));
    EXPECT_EQ(Stored(key, QStringLiteral("event_name")), QStringLiteral("Winter Cup II"));

    ASSERT_TRUE(event->Delete());
    EXPECT_EQ(Stored(key, QStringLiteral("event_name")), QStringLiteral("<no row>"));
    // Gone: neither update nor delete finds it, and neither writes a line.
    EXPECT_FALSE(event->Update());
    EXPECT_FALSE(event->Delete());

    EXPECT_EQ(Messages(), (QStringList{QStringLiteral("Inserted Event \"Winter Cup 100%\" [Key: %1]").arg(key),
                                       QStringLiteral("Updated Event \"Winter Cup II\" [Key: %1]").arg(key),
                                       QStringLiteral("Deleted Event \"Winter Cup 100%\" [Key: %1]").arg(key)}));
}

// The event's update finds its row by f_key when it has no key, and writes
// the f_key it holds.
TEST_F(EventTest, UpdateFindsTheRowByForeignKeyAndRewritesTheForeignKey)
{
    auto stored = NewEvent(QStringLiteral("Stored"));
    const uint32_t key = stored->Insert();

    auto event = NewEvent(QStringLiteral("Imported"));
    event->SetForeignKey(stored->GetForeignKey());
    ASSERT_TRUE(event->Update());
    EXPECT_EQ(event->GetKey(), key);
    EXPECT_EQ(Stored(key, QStringLiteral("event_name")), QStringLiteral("Imported"));

    event->SetForeignKey(1700000000000123);
    ASSERT_TRUE(event->Update());
    EXPECT_EQ(Stored(key, QStringLiteral("f_key")), QStringLiteral("1700000000000123"));
}

TEST_F(EventTest, AssignCopiesEveryColumnButTheFlag)
{
    auto source = NewEvent(QStringLiteral("Source"));
    source->SetDates(QDateTime(QDate(2025, 6, 1), QTime(8, 0)), QDateTime(QDate(2025, 6, 2), QTime(8, 0)));
    source->SetHostId(3);
    source->SetHostName(QStringLiteral("RC Club"));
    source->SetReportPrefix(QStringLiteral(" sc "));
    source->SetReportVersion(4);
    source->SetLogoFile(QStringLiteral("logo.png"), QSize(120, 40));
    source->SetVersion(30);
    source->SetArchived(true);
    source->SetFlag(1);
    source->SetSyncKey(77);
    source->Insert();

    TQOR_Event current(*engine_);
    current.SetFlag(5);
    current.SetLocked(true);
    current.Assign(*source);
    EXPECT_EQ(current.GetKey(), source->GetKey());
    EXPECT_EQ(current.GetForeignKey(), source->GetForeignKey());
    EXPECT_EQ(current.GetEventName(), QStringLiteral("Source"));
    EXPECT_EQ(current.GetDateText(), source->GetDateText());
    EXPECT_EQ(current.GetHostId(), 3u);
    EXPECT_EQ(current.GetHostName(), QStringLiteral("RC Club"));
    EXPECT_EQ(current.GetReportFolderName(), QStringLiteral("20250601_SC"));
    EXPECT_EQ(current.GetLogoFileName(), QStringLiteral("logo.png"));
    EXPECT_EQ(current.GetLogoPrintSize(), QSize(120, 40));
    EXPECT_EQ(current.GetVersion(), 30);
    EXPECT_TRUE(current.IsArchived());
    EXPECT_EQ(current.GetFlag(), 5u);
    EXPECT_TRUE(current.GetLocked());
    EXPECT_EQ(current.GetSyncKey(), 0);

    // Every stored column but flag arrives: stored again, the two rows agree.
    const uint32_t copyKey = current.Insert();
    TSqliteStatement differing = engine_->GetDatabase().Prepare(QStringLiteral(
        "SELECT name FROM pragma_table_info('events') WHERE name NOT IN ('key', 'f_key', 'flag', 'locked')"));
    while (differing.Step()) {
        const QString column = differing.ColumnText(0);
        EXPECT_EQ(Stored(copyKey, column), Stored(source->GetKey(), column)) << column.toStdString();
    }

    // ResetFields takes the event back to a new one.
    current.ResetFields();
    EXPECT_EQ(current.GetKey(), 0u);
    EXPECT_EQ(current.GetEventName(), QString());
    EXPECT_EQ(current.GetHostName(), QString());
    EXPECT_EQ(current.GetReportPrefix(), QString());
    EXPECT_EQ(current.GetLogoPrintSize(), QSize(240, 60));
    EXPECT_FALSE(current.IsArchived());
    EXPECT_EQ(current.GetFlag(), 0u);
}

TEST_F(EventTest, TheListLoadsEveryEventSortedByName)
{
    const QStringList names = {QStringLiteral("nord cup"), QStringLiteral("Alpha"), QStringLiteral("Nord Cup"),
                               QStringLiteral("berg")};
    for (int i = 0; i < names.size(); ++i) {
        auto event = NewEvent(names[i]);
        event->SetArchived(i < 2);
        event->SetVersion(i);
        event->Insert();
    }

    TCore_MasterData masterData(*engine_);
    masterData.LoadAll();
    const TQOR_EventList &events = masterData.Events();
    ASSERT_EQ(events.Count(), 4);
    QStringList order;
    for (int i = 0; i < events.Count(); ++i)
        order << events.Get(i)->GetEventName() + QString::number(events.Get(i)->GetVersion());
    // Letter case does not count; equal names keep their stored order.
    EXPECT_EQ(order, (QStringList{"Alpha1", "berg3", "nord cup0", "Nord Cup2"}));
    EXPECT_EQ(events.Get(4), nullptr);
    EXPECT_EQ(events.Get(-1), nullptr);
    ASSERT_NE(events.FindFirstNotArchived(), nullptr);
    EXPECT_EQ(events.FindFirstNotArchived()->GetEventName(), QStringLiteral("berg"));
    ASSERT_NE(events.FindByKey(3), nullptr);
    EXPECT_EQ(events.FindByKey(3)->GetEventName(), QStringLiteral("Nord Cup"));
    EXPECT_EQ(events.FindByKey(99), nullptr);
}

// A picture of that size in the format whose header is whole and whose
// picture data are overwritten from a third of the file on. A PNG file then
// decodes to no picture at all (its data fail their check sums); a JPEG file
// to a garbled one.
QByteArray DamagedPictureData(QSize size, const char *format)
{
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    for (qsizetype i = bytes.size() / 3; i < bytes.size(); ++i)
        bytes[i] = char(0xA5);
    // The header names the size all the same.
    QBuffer in(&bytes);
    QImageReader reader(&in, format);
    EXPECT_EQ(reader.size(), size) << format;
    if (QByteArray(format) == "PNG") {
        QBuffer again(&bytes);
        EXPECT_TRUE(QImageReader(&again, format).read().isNull()) << "the PNG data still decode";
    }
    return bytes;
}

// The event's own logo is printed 60 high and as wide as its proportions
// give, at most 240 wide (then as high as they give): sized from the picture
// in the event's report folder when the event list loads the event. A file
// that is missing or cannot be decoded keeps 240 x 60.
TEST_F(EventTest, TheLogoIsSizedFromItsPictureInTheReportFolder)
{
    auto event = NewEvent(QStringLiteral("Logo Cup"));
    event->SetReportPrefix(QStringLiteral("LC"));
    event->SetReportVersion(4);
    event->SetDates(QDateTime(QDate(2026, 5, 2), QTime(9, 0)), QDateTime(QDate(2026, 5, 3), QTime(18, 0)));
    const uint32_t key = event->Insert();
    const QString images = engine_->GetProgramFolder() + QStringLiteral("/Reports/")
                           + MakeFileNameSafe(event->GetReportFolderName()) + QStringLiteral("/Layout/Images/");
    ASSERT_TRUE(QDir().mkpath(images));

    struct Case {
        const char *file;
        QSize picture;   // written as a PNG file of that size; empty: no file
        QByteArray bytes; // written as they are when not empty
        QSize printed;
    };
    const Case cases[] = {
        {"square.png", QSize(100, 100), {}, QSize(60, 60)},
        {"wide.png", QSize(600, 100), {}, QSize(240, 40)},
        {"half.png", QSize(100, 50), {}, QSize(120, 60)},
        {"exactly.png", QSize(480, 120), {}, QSize(240, 60)},
        {"tall.png", QSize(50, 200), {}, QSize(15, 60)},
        {"small.jpg", QSize(8, 4), {}, QSize(120, 60)},
        {"missing.png", QSize(), {}, QSize(240, 60)},
        {"damaged.png", QSize(), QByteArray("\x89PNG\r\n\x1a\n not really a picture", 30), QSize(240, 60)},
        // A whole header over damaged picture data: sized from the header,
        // which is all that is read.
        {"damaged-data.png", QSize(600, 100), DamagedPictureData(QSize(600, 100), "PNG"), QSize(240, 40)},
        {"damaged-data.jpg", QSize(50, 200), DamagedPictureData(QSize(50, 200), "JPG"), QSize(15, 60)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString name = QString::fromLatin1(c.file);
        if (!c.bytes.isEmpty()) {
            QFile file(images + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.bytes);
        } else if (c.picture.isValid()) {
            QImage picture(c.picture, QImage::Format_RGB32);
            picture.fill(Qt::darkGreen);
            ASSERT_TRUE(picture.save(images + name));
        }
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("UPDATE events SET filename = ?1, logo = 1 WHERE key = ?2"));
        query->Params().BindText(1, name);
        query->Params().BindInt(2, key);
        ASSERT_EQ(query->ExecSQL(), 1);

        TCore_MasterData masterData(*engine_);
        masterData.LoadAll();
        const TQOR_Event *loaded = masterData.Events().FindByKey(key);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetLogoFileName(), name);
        EXPECT_EQ(loaded->GetLogoPrintSize(), c.printed);
        // The race engine's copy of the event prints it at that size too.
        TQOR_Event current(*engine_);
        current.Assign(*loaded);
        EXPECT_EQ(current.GetLogoPrintSize(), c.printed);
    }
}

} // namespace
