#pragma once
// What persons and registrations ask of the layers above them, in
// miniature: the race engine's licence mode, club-transponder switch and
// loaded event, and the master data's sections and clubs, each as the test
// sets it; plus the Images folder of the engine's program folder and
// picture files to put in it.

#include "database/ServerEngine.h"
#include "model/Club.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"

#include "FakeRaceServices.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <map>
#include <memory>
#include <vector>


class TPersonRaceServices : public TFakeRaceServices {
public:
    int GetLicenceMode() const override { return licenceMode; }
    bool GetClubTxEnabled() const override { return clubTxEnabled; }
    const TQOR_Event *GetLoadedEvent() const override { return loadedEvent; }
    const TQOR_Section *FindMasterSection(uint32_t key) const override
    {
        const auto found = sections.find(key);
        return found != sections.end() ? found->second.get() : nullptr;
    }
    TQOR_Club *FindClub(uint32_t key) const override
    {
        const auto found = clubs.find(key);
        return found != clubs.end() ? found->second : nullptr;
    }

    // A section of that key that requires a licence or not.
    void AddSection(TNexus_ServerEngine &engine, uint32_t key, bool licRequired)
    {
        auto section = std::make_unique<TQOR_Section>(engine);
        section->SetKey(key);
        section->SetLicRequired(licRequired);
        sections[key] = std::move(section);
    }

    int licenceMode = 3;
    bool clubTxEnabled = false;
    const TQOR_Event *loadedEvent = nullptr;
    std::map<uint32_t, std::unique_ptr<TQOR_Section>> sections;
    // The clubs the master data would hold, by key.
    std::map<uint32_t, TQOR_Club *> clubs;

    // A club of that key, held by the services.
    TQOR_Club *AddClub(TNexus_ServerEngine &engine, uint32_t key)
    {
        auto club = std::make_unique<TQOR_Club>(engine);
        club->SetKey(key);
        ownedClubs.push_back(std::move(club));
        clubs[key] = ownedClubs.back().get();
        return ownedClubs.back().get();
    }
    std::vector<std::unique_ptr<TQOR_Club>> ownedClubs;
};

// A registration of the person for the section, stored and handed to the
// person, who owns it.
inline TQOR_UserAdds *StoreRegistration(TNexus_ServerEngine &engine, TQOR_User &person, uint32_t sectionKey)
{
    auto registration = std::make_unique<TQOR_UserAdds>(engine);
    registration->SetUserId(person.GetKey());
    registration->SetSectionId(sectionKey);
    registration->Insert();
    TQOR_UserAdds *added = registration.get();
    person.AddPilot(std::move(registration));
    return added;
}

// The Images folder of the engine's program folder.
inline QString ImagesOf(const TNexus_ServerEngine &engine)
{
    return engine.GetProgramFolder() + QStringLiteral("Images/");
}

// Writes a small file with that content, making its folder; gives the path.
inline QString WritePictureFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}
