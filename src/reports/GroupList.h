#pragma once
// The group division (heat list) of a section for one race type: one
// captioned table per practice, training, qualifying or final group with
// its members in start order; optionally only one country, one group or a
// chosen set of groups. Written through the groups template the caller
// passes.
//
// A page object lives for one page. Main thread only.

#include "model/CommonTypes.h"
#include "reports/ParticipantList.h"
#include "reports/ReportBase.h"

#include <QList>
#include <QString>

class TQOR_Group;
class TQOR_Section;
class TReport_Configuration;

class TReport_Group final : public TReport_Base {
public:
    explicit TReport_Group(const TReport_Environment &env);
    ~TReport_Group() override;

    // One block per group of the race type (practice to final).
    bool BuildAll(TReport_Configuration *configuration, TQOR_Section &section, TGroupType raceType);
    // One block per group of the race type that is one of the groups.
    bool BuildSelected(TReport_Configuration *configuration, TQOR_Section &section, TGroupType raceType,
                       const QList<const TQOR_Group *> &groups);
    // One block per group, full rows only for the drivers of the country.
    bool BuildCountry(TReport_Configuration *configuration, TQOR_Section &section, const QString &country,
                      TGroupType raceType);
    // The block of one group; caption form 0 (phase and group) or 1
    // (section, phase and group: the time-schedule lists).
    bool BuildGroup(TReport_Configuration *configuration, TQOR_Section &section, int captionForm,
                    TQOR_Group &group);
    bool BuildGroupCountry(TReport_Configuration *configuration, TQOR_Section &section, const QString &country,
                           TQOR_Group &group);
    // CR LF, the collected blocks, CR LF.
    QString GetData() const;

    // The caption of a group's block: phase text and group name (form 0);
    // form 1 puts the section's display name in front.
    QString GetCaption(const TQOR_Group &group, int captionForm) const;
    // The code of the section the registration belongs to: the listed
    // section's when it is its own, else that of the section with its
    // section key; "-" when there is none.
    QString GetSectionCode(const TQOR_UserAdds &registration) const;

private:
    // How a build walks the groups.
    enum class TWalk { All, Selected, Country };
    // Empties the collected text, binds the section, finds the columns,
    // sets title and info line and builds the event block.
    bool Prepare(TReport_Configuration *configuration, TQOR_Section &section, const QString *country);
    // The blocks of the race type's groups (only the chosen ones, or rows
    // limited to the country).
    bool BuildGroups(TReport_Configuration *configuration, TQOR_Section &section, TGroupType raceType, TWalk walk,
                     const QList<const TQOR_Group *> *groups, const QString *country);
    // One group's block; empty when no member got a full row.
    QString BuildBlock(const TQOR_Group &group, int captionForm, const QString *country);

    TReport_ListColumns m_columns;
    QString m_data;
};
