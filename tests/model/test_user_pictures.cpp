/*
 * Tests how persons and registrations take, keep, drop and merge a picture. A source path is set
 * first; storing then either copies that file into the engine's Images folder or, if it already
 * lies there, takes it by name, and the file name, source and full path follow from that. Most
 * tests run one check against both classes through a view of callbacks, with chosen pictures lying
 * in a temporary folder outside the engine. The rest cover names read from older rows, which are
 * reduced to a bare file name, and pictures that come with an import.
 */
#include "model/User.h"

#include "model/UserAdds.h"

#include "EngineFixture.h"
#include "PersonFakes.h"
#include "ReadOnlyFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Persons and registrations handle their pictures alike: every test runs
// for both through this view of their picture operations.
struct TPictureOwner {
    // Takes the full path of the chosen file. The picture's file name changes only when store
    // succeeds.
    std::function<void(const QString &)> setSource;
    // Takes a stored name, which is reduced to its last part and need not belong to an existing
    // file.
    std::function<void(const QString &)> setFile;
    std::function<QString()> file;
    std::function<QString()> source;
    std::function<uint8_t()> type;
    std::function<bool()> store;
    // The full path in the Images folder, or empty when no such file is there.
    std::function<QString()> path;
    std::function<void()> detach;
    std::function<void()> restore;
};

// The callbacks hold the entity by reference, so a view must not outlive the entity it was made
// from.
template <class Entity>
TPictureOwner ViewOf(Entity &entity)
{
    // The order has to follow the fields of TPictureOwner. Several share a signature, so two
    // swapped entries would still compile and test the wrong operation.
    return {[&](const QString &path) { entity.SetPictureSource(path); },
            [&](const QString &text) { entity.SetPictureFile(text); },
            [&] { return entity.GetPictureFile(); },
            [&] { return entity.GetPictureSource(); },
            [&] { return entity.GetPictureType(); },
            [&] { return entity.StorePictureFile(); },
            [&] { return entity.GetPictureFilePath(); },
            [&] { entity.DetachPicture(); },
            [&] { entity.RestorePicture(); }};
}

// Gives each check a fresh, unsaved person and then a fresh registration. The Images folder is
// shared by both runs, so files left by the first are still there for the second.
class PicturesTest : public TEngineFixture {
protected:
    // Runs the check for a person and for a registration.
    void ForBoth(const std::function<void(TPictureOwner &)> &check)
    {
        {
            SCOPED_TRACE("person");
            TQOR_User person(*engine_);
            TPictureOwner view = ViewOf(person);
            check(view);
        }
        {
            SCOPED_TRACE("registration");
            TQOR_UserAdds registration(*engine_);
            TPictureOwner view = ViewOf(registration);
            check(view);
        }
    }

    QString Images() const { return ImagesOf(*engine_); }
    QString Outside(const QString &name) const { return outside_.path() + u'/' + name; }

    QTemporaryDir outside_;
};

// An unreadable or missing file gives empty bytes, which then fail the comparison with the
// expected content.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The type comes from the extension without regard to case, and the copy gets the extension of
// that type: face.JPG becomes digits followed by .jpg.
TEST_F(PicturesTest, AChosenPictureIsCopiedUnderANewNumericName)
{
    struct TCase {
        const char *chosen;
        uint8_t type;
        const char *extension;
    };
    // .jpeg is none of BMP, JPG, GIF: the type stays BMP.
    const TCase cases[] = {{"face.JPG", PictureType::kJpg, ".jpg"},
                           {"face.gif", PictureType::kGif, ".gif"},
                           {"face.jpeg", PictureType::kBmp, ".bmp"}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.chosen);
        const QString chosen = WritePictureFile(Outside(QString::fromLatin1(c.chosen)), "picture bytes");
        ForBoth([&](TPictureOwner &owner) {
            owner.setSource(chosen);
            EXPECT_EQ(owner.type(), c.type);
            // Inside a lambda a failed ASSERT leaves only the lambda, so the check still runs for
            // the other class.
            ASSERT_TRUE(owner.store());
            // The first part ends in a backslash that escapes the dot of the extension: with
            // ".jpg" the whole pattern reads ^\d+\.jpg$.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\") + QString::fromLatin1(c.extension) + u'$')
                            .match(owner.file())
                            .hasMatch())
                << owner.file().toStdString();
            // After storing, the source no longer names the chosen file but the copy.
            EXPECT_EQ(owner.source(), Images() + owner.file());
            EXPECT_EQ(owner.path(), Images() + owner.file());
            EXPECT_EQ(ReadAll(owner.path()), QByteArray("picture bytes"));
            EXPECT_TRUE(QFileInfo::exists(chosen)); // the chosen file stays
        });
    }
}

// Both persons store the same file in quick succession. If the second copy took the name of the
// first, the two persons would share one file and changing one picture could hit the other.
TEST_F(PicturesTest, TwoPicturesStoredAtOnceGetTwoFiles)
{
    const QString chosen = WritePictureFile(Outside(QStringLiteral("a.jpg")), "a");
    TQOR_User first(*engine_);
    TQOR_User second(*engine_);
    first.SetPictureSource(chosen);
    second.SetPictureSource(chosen);
    ASSERT_TRUE(first.StorePictureFile());
    ASSERT_TRUE(second.StorePictureFile());
    EXPECT_NE(first.GetPictureFile(), second.GetPictureFile());
    EXPECT_EQ(QDir(Images()).entryList(QDir::Files).size(), 2);
}

TEST_F(PicturesTest, APictureOfTheImagesFolderIsTakenByName)
{
    const QString inside = WritePictureFile(Images() + QStringLiteral("mine.gif"), "in place");
    const QString nested = WritePictureFile(Images() + QStringLiteral("old/mine.gif"), "nested");
    ForBoth([&](TPictureOwner &owner) {
        owner.setSource(inside);
        ASSERT_TRUE(owner.store());
        EXPECT_EQ(owner.file(), QStringLiteral("mine.gif"));
        // Still one file in the folder, so nothing was copied.
        EXPECT_EQ(QDir(Images()).entryList(QDir::Files), QStringList{QStringLiteral("mine.gif")});

        // A file of a folder below Images is no file of Images: it is
        // copied, not confused with Images/mine.gif.
        owner.setSource(nested);
        ASSERT_TRUE(owner.store());
        EXPECT_NE(owner.file(), QStringLiteral("mine.gif"));
        EXPECT_EQ(ReadAll(owner.path()), QByteArray("nested"));
        // Removes the copy, because the run for the registration expects mine.gif to be the only
        // file directly in Images.
        QFile::remove(owner.path());
    });
}

// Having nothing to store counts as success, and not even the Images folder is made for it.
TEST_F(PicturesTest, NoSourceIsNothingToStore)
{
    ForBoth([&](TPictureOwner &owner) {
        EXPECT_TRUE(owner.store());
        EXPECT_EQ(owner.file(), QString());
        EXPECT_FALSE(QFileInfo::exists(Images()));
    });
}

TEST_F(PicturesTest, AStoreThatCannotWorkFailsAndKeepsThePicture)
{
    // A file where the Images folder belongs: the folder cannot be made.
    WritePictureFile(engine_->GetProgramFolder() + QStringLiteral("Images"), "no folder");
    const QString chosen = WritePictureFile(Outside(QStringLiteral("b.jpg")), "b");
    ForBoth([&](TPictureOwner &owner) {
        owner.setSource(chosen);
        EXPECT_FALSE(owner.store());
        EXPECT_EQ(owner.file(), QString());
        // The chosen path survives the failure, so the choice is not lost.
        EXPECT_EQ(owner.source(), chosen);
    });
    // Clears the obstacle, so that the next part fails because of the missing source and not
    // because of the folder.
    QFile::remove(engine_->GetProgramFolder() + QStringLiteral("Images"));

    // A chosen file that is gone by now.
    ForBoth([&](TPictureOwner &owner) {
        // The earlier name is set first: a failed store must leave it in place instead of clearing
        // it.
        owner.setFile(QStringLiteral("kept.jpg"));
        owner.setSource(Outside(QStringLiteral("gone.jpg")));
        EXPECT_FALSE(owner.store());
        EXPECT_EQ(owner.file(), QStringLiteral("kept.jpg"));
    });
}

TEST_F(PicturesTest, AReadOnlyProgramFolderFailsTheStore)
{
    QTemporaryDir programFolder;
    TReadOnlyFolder readOnly;
    // Where the folder cannot be made read-only the store would succeed, so the test is skipped
    // with the reason.
    if (!readOnly.Set(programFolder.path()))
        GTEST_SKIP() << readOnly.Why().toStdString();
    // This engine is never opened; storing a picture needs its program folder, not its database.
    TNexus_ServerEngine closed(programFolder.path());
    TQOR_User person(closed);
    person.SetPictureSource(WritePictureFile(Outside(QStringLiteral("c.gif")), "c"));
    EXPECT_FALSE(person.StorePictureFile());
    EXPECT_EQ(person.GetPictureFile(), QString());
}

// Whatever folder a stored name contains, only its last part is used, with slash and backslash
// both taken as separators. "../../etc/passwd" thus leads to Images/passwd and never out of the
// folder; ".." and a name ending in a separator leave nothing.
TEST_F(PicturesTest, StoredNamesAreReducedToAFileOfTheImagesFolder)
{
    // The only file in the folder, so face.jpg keeps its name but yields an empty path.
    WritePictureFile(Images() + QStringLiteral("passwd"), "x");
    struct TCase {
        QString text;
        QString file;
        QString path;   // empty: no picture found
    };
    const TCase cases[] = {
        {QStringLiteral("face.jpg"), QStringLiteral("face.jpg"), QString()},
        {QStringLiteral("C:\\Program\\Images\\passwd"), QStringLiteral("passwd"), QStringLiteral("passwd")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("passwd"), QStringLiteral("passwd")},
        {QStringLiteral(".."), QString(), QString()},
        {QStringLiteral("Images\\"), QString(), QString()},
        {QString(), QString(), QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ForBoth([&](TPictureOwner &owner) {
            owner.setFile(c.text);
            EXPECT_EQ(owner.file(), c.file);
            EXPECT_EQ(owner.path(), c.path.isEmpty() ? QString() : Images() + c.path);
        });
    }
}

// Detaching clears the name and the source but remembers the picture for a restore. A name set in
// between wins: after other.jpg is set, the restore must not bring me.jpg back.
TEST_F(PicturesTest, ARemovedPictureComesBackUntilAnotherIsTaken)
{
    WritePictureFile(Images() + QStringLiteral("me.jpg"), "me");
    ForBoth([&](TPictureOwner &owner) {
        owner.setFile(QStringLiteral("me.jpg"));
        owner.detach();
        EXPECT_EQ(owner.file(), QString());
        EXPECT_EQ(owner.source(), QString());
        owner.restore();
        EXPECT_EQ(owner.file(), QStringLiteral("me.jpg"));
        EXPECT_EQ(owner.path(), Images() + QStringLiteral("me.jpg"));

        owner.detach();
        owner.setFile(QStringLiteral("other.jpg"));
        owner.restore();
        EXPECT_EQ(owner.file(), QStringLiteral("other.jpg"));
    });
}

TEST_F(PicturesTest, AStoredNameWithAFolderIsCleanedOnLoadWithTheRowIntact)
{
    TQOR_User person(*engine_);
    // The values set here besides the picture serve as witnesses: if cleaning the name rewrote the
    // row incompletely, one of them would be lost.
    person.SetLastName(QStringLiteral("Bild"));
    person.SetLocked(true);
    person.SetVoiceKey(12);
    person.SetPictureTypeText(QStringLiteral("JPG"));
    const uint32_t personKey = person.Insert();
    TQOR_UserAdds registration(*engine_);
    // Ties the registration to the person, so that loading the persons with their registrations
    // brings in both rows.
    registration.SetUserId(personKey);
    registration.SetLocked(true);
    registration.SetPictureTypeText(QStringLiteral("GIF"));
    const uint32_t registrationKey = registration.Insert();
    for (const QString &table : {QStringLiteral("users"), QStringLiteral("user_adds")}) {
        // Written by plain SQL because SetPictureFile would already reduce the name, and the row
        // would never hold a folder.
        TSqliteStatement update = Db().Prepare(QStringLiteral("UPDATE ") + QuoteIdentifier(table) +
                                               QStringLiteral(" SET \"picture_file\" = 'C:\\QOR\\Images\\old.jpg'"));
        update.Execute();
    }

    TQOR_UserList users(*engine_);
    users.Load(true, true, true);
    ASSERT_EQ(users.Count(), 1);
    EXPECT_EQ(users[0]->GetPictureFile(), QStringLiteral("old.jpg"));
    ASSERT_EQ(users[0]->GetPilotCount(), 1);
    EXPECT_EQ(users[0]->GetPilot(0)->GetPictureFile(), QStringLiteral("old.jpg"));
    // Stored cleaned at once, with what the row held besides.
    const struct {
        QString table;
        uint32_t key;
        QString type;
    } rows[] = {{QStringLiteral("users"), personKey, QStringLiteral("JPG")},
                {QStringLiteral("user_adds"), registrationKey, QStringLiteral("GIF")}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.table.toStdString());
        // Read from the table and not from the object: loading alone, without any Update here, has
        // to write the cleaned name back.
        EXPECT_EQ(Stored(row.table, row.key, QStringLiteral("picture_file")), QStringLiteral("old.jpg"));
        EXPECT_EQ(Stored(row.table, row.key, QStringLiteral("picture_type")), row.type);
        EXPECT_EQ(Stored(row.table, row.key, QStringLiteral("locked")), QStringLiteral("1"));
    }
    EXPECT_EQ(Stored(QStringLiteral("users"), personKey, QStringLiteral("voice_key")), QStringLiteral("12"));
}

// Only the imported file has to exist, not the stored one. The type goes along with the file: it
// becomes GIF when the picture is taken and otherwise stays at the BMP of a new person.
TEST_F(PicturesTest, AnImportedPictureIsTakenWhenItsFileIsThere)
{
    WritePictureFile(Images() + QStringLiteral("new.gif"), "new");
    struct TCase {
        const char *name;
        QString stored;
        QString imported;
        QString result;
        bool changed;
    };
    const TCase cases[] = {
        {"another existing file", QStringLiteral("old.jpg"), QStringLiteral("new.gif"), QStringLiteral("new.gif"),
         true},
        {"the same file", QStringLiteral("new.gif"), QStringLiteral("new.gif"), QStringLiteral("new.gif"), false},
        {"letter case counts", QStringLiteral("NEW.gif"), QStringLiteral("new.gif"), QStringLiteral("new.gif"),
         true},
        {"a file that is not there", QStringLiteral("old.jpg"), QStringLiteral("none.gif"),
         QStringLiteral("old.jpg"), false},
        {"no imported picture", QStringLiteral("old.jpg"), QString(), QStringLiteral("old.jpg"), false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TQOR_User stored(*engine_);
        TQOR_User imported(*engine_);
        stored.SetPictureFile(c.stored);
        imported.SetPictureFile(c.imported);
        imported.SetPictureTypeText(QStringLiteral("GIF"));
        // The result tells whether anything changed. Both persons are otherwise as created, so
        // here it depends on the picture alone.
        EXPECT_EQ(stored.MergeFrom(imported), c.changed);
        EXPECT_EQ(stored.GetPictureFile(), c.result);
        EXPECT_EQ(stored.GetPictureType(), c.changed ? PictureType::kGif : PictureType::kBmp);

        TQOR_UserAdds storedRegistration(*engine_);
        TQOR_UserAdds importedRegistration(*engine_);
        storedRegistration.SetPictureFile(c.stored);
        importedRegistration.SetPictureFile(c.imported);
        storedRegistration.MergeFrom(importedRegistration, true);
        EXPECT_EQ(storedRegistration.GetPictureFile(), c.result);
    }
}

} // namespace
