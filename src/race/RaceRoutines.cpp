#include "race/RaceRoutines.h"

#include "common/TextSource.h"
#include "model/RaceServices.h"

namespace {

// The English word for a final (the one text a level caption asks for),
// while the race services have no language.
class TEnglishFinalWord : public ITextSource {
public:
    QString GetText(int) const override { return QStringLiteral("Final"); }
};

} // namespace

QString GetFinalLevelCaption(uint32_t finalLevel, int languageSelector)
{
    const IQOR_RaceServices &services = RaceServices();
    const ITextSource *texts =
        languageSelector == RaceLanguage::kUserInterface ? services.GuiTexts() : services.ReportTexts();
    if (texts)
        return GetFinalLevelCaption(finalLevel, *texts);
    return GetFinalLevelCaption(finalLevel, TEnglishFinalWord());
}
