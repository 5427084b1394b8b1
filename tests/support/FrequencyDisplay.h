#pragma once
// The frequency display ([Display] Frequency) as an organiser sets it: the
// settings file Config/parameter.ini holds it, the settings object reads the
// file and its settings are installed for persons and registrations, as the
// core installs them at start and after every save.
//
//   TFrequencyDisplayFromFile display(folder, 3);   // installed for the scope
//   TChannelServices channels(engine);              // 27.145 is channel 7
//   TRaceServicesScope services(channels);
//   for (const TFrequencyDisplayCase &c : FrequencyDisplayCases()) ...

#include "model/Frequency.h"
#include "model/Parameter.h"
#include "model/PersonSettings.h"
#include "model/UserAdds.h"

#include "FakeRaceServices.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

// A frequency with a master frequency of channel 7 and one that has none.
constexpr uint32_t kChannelFrequency = 27145;
constexpr int32_t kChannelOfFrequency = 7;
constexpr uint32_t kFrequencyWithoutChannel = 35000;

// What a registration whose active frequency is `value` shows under the
// display setting, the channel word being "Channel".
struct TFrequencyDisplayCase {
    uint8_t display;
    uint32_t value;
    const char *text;
};

inline const std::vector<TFrequencyDisplayCase> &FrequencyDisplayCases()
{
    static const std::vector<TFrequencyDisplayCase> cases{
        {1, kChannelFrequency, "27.145"},
        {1, kFrequencyWithoutChannel, "35.000"},
        {2, kChannelFrequency, "27.145  [Channel 7]"},
        {2, kFrequencyWithoutChannel, "35.000  [Channel 0]"},
        {3, kChannelFrequency, "Channel 7"},
        {3, kFrequencyWithoutChannel, "Channel 0"},
        {4, kChannelFrequency, "Channel 7"},
        {4, kFrequencyWithoutChannel, "35.000"},
    };
    return cases;
}

// Writes the settings file of the folder with the frequency display (UTF-16
// with byte-order mark and CR LF, as the program writes it), reads it with
// the settings object and installs its person settings until the end of the
// scope.
class TFrequencyDisplayFromFile {
public:
    TFrequencyDisplayFromFile(const QString &programFolder, int display) : parameter_(programFolder)
    {
        const QString file = parameter_.DefaultFileName();
        EXPECT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        const QString text = QStringLiteral("[Display]\r\nFrequency=%1\r\n").arg(display);
        QByteArray bytes("\xFF\xFE", 2);
        bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(out.write(bytes), bytes.size());
        out.close();
        parameter_.LoadFromFile(file);
        scope_ = std::make_unique<TPersonSettingsScope>(PersonSettingsFrom(parameter_));
    }

private:
    TCore_Parameter parameter_;
    std::unique_ptr<TPersonSettingsScope> scope_;
};

// The race engine's frequency look-up over one master frequency: 27.145 on
// channel 7.
class TChannelServices : public TFakeRaceServices {
public:
    explicit TChannelServices(TNexus_ServerEngine &engine) : master_(engine)
    {
        master_.SetFrequency(int32_t(kChannelFrequency));
        master_.SetChannel(kChannelOfFrequency);
    }
    const TQOR_Frequency *FindFrequencyByName(const QString &text) const override
    {
        return text == master_.GetFrequencyText() ? &master_ : nullptr;
    }

private:
    TQOR_Frequency master_;
};

// Gives the registration the value as its active frequency (slot 2; slot 1
// holds the same value, so that the first other frequency shows it too).
inline void DriveOnFrequency(TQOR_UserAdds &registration, uint32_t value)
{
    registration.SetFrequency(1, value);
    registration.SetFrequency(2, value);
    registration.SetSynthesizer(false);
    registration.SetActiveFrequency(2);
}
