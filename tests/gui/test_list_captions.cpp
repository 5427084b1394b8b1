// The captions of the lists, in every shipped language: each column of a
// list shows a text of the language file, not the raw name of the field it
// shows, and no two columns of one list read alike ("Section" and
// "Section:" are alike). The lists are the event lists of the loader and of
// the removal, and the destination fields of each table import (the field
// captions), and the grids of the administration dialogs and of the
// choosers.

#include "EnglishFormsFixture.h"
#include "DialogControls.h"
#include "MasterDataProgram.h"

#include "core/BaseForm.h"
#include "core/Language.h"
#include "core/ListPage.h"
#include "database/ServerEngine.h"
#include "exchange/FieldCaptions.h"
#include "gui/admin/Choosers.h"
#include "gui/admin/ClubAdministration.h"
#include "gui/admin/EventAdministration.h"
#include "gui/admin/RuleAdministration.h"
#include "gui/admin/SectionAdministration.h"
#include "gui/admin/TrackAdministration.h"
#include "gui/admin/TransponderAdministration.h"
#include "gui/admin/UserAdministration.h"
#include "gui/race/LoadRace.h"
#include "gui/race/RemoveRace.h"
#include "race/RaceManager.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QDir>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace {

const char *const kLanguages[] = {"English", "French", "German", "Italian"};

// How two captions are compared: letter case, blanks and a closing colon
// do not tell them apart.
QString Alike(const QString &caption)
{
    QString text = caption.trimmed().toCaseFolded();
    while (text.endsWith(u':') || text.endsWith(u' '))
        text.chop(1);
    return text;
}

class ListCaptionsTest : public TEnglishFormsFixture, protected TMasterDataProgram {
protected:
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::vector<std::unique_ptr<TCore_LanguageManager>> languages;

    void SetUp() override
    {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("Database")));
        engine = std::make_unique<TNexus_ServerEngine>(Root());
        engine->Open(true);
        env.Engine = engine.get();
        StoreEventRow(*engine, QStringLiteral("Sommerlauf"), false);
        LoadMasterDataProgram(*engine, Root(), env);
        for (const char *language : kLanguages) {
            auto table = std::make_unique<TCore_LanguageManager>();
            ASSERT_TRUE(table->LoadFromFile(QStringLiteral(QOR_DATA_DIR "/Languages/Language_%1.lng")
                                                .arg(QString::fromLatin1(language))))
                << language;
            languages.push_back(std::move(table));
        }
    }
    void TearDown() override
    {
        FreeMasterDataProgram();
        if (engine)
            engine->Close(true);
    }

    QStringList ColumnsOf(const char *table)
    {
        const TNexusTable *found = engine->FindTable(QString::fromLatin1(table));
        EXPECT_NE(found, nullptr) << table;
        return found ? found->GetColumns() : QStringList();
    }

    // Checks one list's columns (their text ids) in every language. fields:
    // the names of the database fields the list's columns may show.
    void CheckList(const QString &list, const QList<int> &textIds, const QStringList &fields)
    {
        QSet<QString> fieldNames;
        for (const QString &field : fields)
            fieldNames.insert(Alike(field));
        QHash<int, QSet<QString>> textsOfId; // the captions of an id in the languages
        for (size_t l = 0; l < languages.size(); ++l) {
            const TCore_LanguageManager &language = *languages[l];
            QHash<QString, int> seen; // caption -> text id
            for (const int id : textIds) {
                if (id == 0) // a system column: hidden, no caption
                    continue;
                SCOPED_TRACE(QStringLiteral("%1, %2, text %3").arg(list, QString::fromLatin1(kLanguages[l])).arg(id).toStdString());
                ASSERT_TRUE(language.HasText(id));
                const QString caption = language.GetText(id);
                EXPECT_FALSE(caption.trimmed().isEmpty());
                textsOfId[id].insert(caption);
                const QString alike = Alike(caption);
                if (seen.contains(alike) && seen.value(alike) != id)
                    ADD_FAILURE() << "\"" << caption.toStdString() << "\" reads like text " << seen.value(alike);
                else if (seen.contains(alike))
                    ADD_FAILURE() << "two columns show text " << id;
                seen.insert(alike, id);
            }
        }
        // A caption that is a field's own name, written as no word is
        // written, in every language was never translated. A word the
        // languages share ("Sponsor") may be a field's name as well.
        for (auto it = textsOfId.cbegin(); it != textsOfId.cend(); ++it) {
            const QString caption = *it.value().cbegin();
            const QString asWord = caption.left(1).toUpper() + caption.mid(1).toLower();
            if (it.value().size() == 1 && fieldNames.contains(Alike(caption)) && caption != asWord)
                ADD_FAILURE() << list.toStdString() << ": text " << it.key() << " is the field name \""
                              << it.value().cbegin()->toStdString() << "\" in every language";
        }
    }
};

// The text ids of the grids of every list page of the form.
QList<int> ListPageTextIds(const QWidget &form)
{
    QList<int> ids;
    const QList<TListPage *> pages = form.findChildren<TListPage *>();
    EXPECT_FALSE(pages.isEmpty());
    for (const TListPage *page : pages) {
        EXPECT_NE(page->Model(), nullptr);
        if (page->Model())
            ids += page->Model()->ColumnTextIds();
    }
    return ids;
}

// The text ids of each list grid of the form (through a sorting or
// filtering model on top of it), grid by grid.
QList<QList<int>> GridTextIds(const QWidget &form)
{
    QList<QList<int>> grids;
    QSet<const TListModelBase *> seen; // a model shown by two views counts once
    for (const QAbstractItemView *view : form.findChildren<QAbstractItemView *>()) {
        const QAbstractItemModel *model = view->model();
        while (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(model))
            model = proxy->sourceModel();
        const auto *list = qobject_cast<const TListModelBase *>(model);
        if (list && !seen.contains(list)) {
            seen.insert(list);
            grids << list->ColumnTextIds();
        } else if (!list && model && ColumnTextId(view, 0) != 0) {
            // A grid of its own model, captioned by text id column by column.
            QList<int> ids;
            for (int column = 0; column < model->columnCount(); ++column)
                ids << ColumnTextId(view, column);
            grids << ids;
        }
    }
    return grids;
}

TEST_F(ListCaptionsTest, AdministrationAndChooserGridsShowOneLanguageTextPerColumn)
{
    // Each dialog is made as its menu entry or its caller makes it; what is
    // checked is the grids its form shows.
    const auto admin = [this](auto *flow) {
        std::unique_ptr<std::remove_pointer_t<decltype(flow)>> owned(flow);
        owned->Show();
        if constexpr (requires { owned->AdminForm(); })
            return GridTextIds(*owned->AdminForm());
        else
            return GridTextIds(*owned->Form());
    };
    const auto chooser = [](auto *flow) {
        std::unique_ptr<std::remove_pointer_t<decltype(flow)>> owned(flow);
        return GridTextIds(*owned->Form());
    };
    const struct {
        const char *list;
        const char *table; // the table whose fields the grid shows
        std::function<QList<QList<int>>()> grids;
    } lists[] = {
        {"person administration", "users", [&] { return admin(new TFlow_UserAdministration(env)); }},
        {"section administration", "sections", [&] { return admin(new TFlow_SectionAdministration(env)); }},
        {"track administration", "track", [&] { return admin(new TFlow_TrackAdministration(env)); }},
        {"club administration", "clubs", [&] { return admin(new TFlow_ClubAdministration(env)); }},
        {"event administration", "events", [&] { return admin(new TFlow_EventAdministration(env)); }},
        {"rule administration", "rules", [&] { return admin(new TFlow_RuleAdministration(env)); }},
        {"transponder administration", "transponder",
         [&] { return admin(new TFlow_TransponderAdministration(env)); }},
        {"person chooser", "users", [&] { return chooser(new TFlow_ChooseUser(env)); }},
        {"track chooser", "track", [&] { return chooser(new TFlow_ChooseTrack(env)); }},
        {"section chooser", "sections", [&] { return chooser(new TFlow_ChooseSection(env)); }},
        {"rule chooser", "rules", [&] { return chooser(new TFlow_ChooseRule(env)); }},
        {"points chooser", "points", [&] { return chooser(new TFlow_ChoosePoint(env)); }},
        {"country chooser", "country_code", [&] { return chooser(new TFlow_ChooseCountry(env)); }},
        {"team chooser", "team", [&] { return chooser(new TFlow_ChooseTeam(env)); }},
        {"club chooser", "clubs", [&] { return chooser(new TFlow_ChooseClub(env)); }},
        {"block chooser", "e_scheme", [&] { return chooser(new TFlow_ChooseBlock(env)); }},
    };
    for (const auto &l : lists) {
        SCOPED_TRACE(l.list);
        const QList<QList<int>> grids = l.grids();
        EXPECT_FALSE(grids.isEmpty());
        for (const QList<int> &ids : grids) {
            EXPECT_GE(ids.size(), 2);
            CheckList(QString::fromLatin1(l.list), ids, ColumnsOf(l.table));
        }
    }
}

TEST_F(ListCaptionsTest, EventListsShowOneLanguageTextPerColumn)
{
    TRaceDialogContext context;
    context.RaceManager = raceManager.get();
    context.MasterData = masterData.get();
    const QStringList eventFields = ColumnsOf("events");
    const struct {
        const char *list;
        std::function<QList<int>()> textIds;
    } lists[] = {
        {"event loader",
         [&] {
             TFlow_LoadRace flow(env, context);
             flow.Show();
             return ListPageTextIds(*flow.Form());
         }},
        {"event removal",
         [&] {
             TFlow_RemoveRace flow(env, context);
             flow.Show();
             return ListPageTextIds(*flow.Form());
         }},
    };
    for (const auto &l : lists) {
        const QList<int> ids = l.textIds();
        EXPECT_GE(ids.size(), 8) << l.list;
        CheckList(QString::fromLatin1(l.list), ids, eventFields);
    }
}

TEST_F(ListCaptionsTest, EachTableImportListsItsFieldsUnderTheirOwnCaptions)
{
    // The destination fields of each table import, as the import fills its
    // match list: the columns of the table (of users and registrations
    // together for participants and persons, of track and its scheme for
    // tracks), each with its caption. Fields of one meaning share their
    // text by design (the name columns of track and scheme); such a text
    // counts once.
    const struct {
        const char *list;
        std::vector<const char *> tables;
    } lists[] = {
        {"persons", {"users"}},
        {"registrations", {"user_adds"}},
        {"persons with registrations", {"users", "user_adds"}},
        {"clubs", {"clubs"}},
        {"sections", {"sections"}},
        {"organisers", {"host"}},
        {"tracks", {"track", "g_scheme"}},
        {"frequencies", {"frequency"}},
        {"countries", {"country_code"}},
        {"teams", {"team"}},
        {"associations", {"association"}},
    };
    for (const auto &l : lists) {
        QStringList fields;
        QList<int> ids;
        for (const char *table : l.tables) {
            for (const QString &column : ColumnsOf(table)) {
                if (column == QLatin1String("user_id") && l.tables.size() > 1)
                    continue; // the registrations' link to their person is not offered
                fields << column;
                const int id = TFieldUtility::CaptionTextId(column);
                if (id != 0 && TMatchList::IsImportableField(column, 43) && !ids.contains(id))
                    ids << id;
            }
        }
        EXPECT_FALSE(ids.isEmpty()) << l.list;
        CheckList(QString::fromLatin1(l.list), ids, fields);
    }
}

} // namespace
