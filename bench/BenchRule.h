#pragma once
// A fresh database in a temporary folder with one stored rule tied to its
// five schemes (each a new one with its defaults): what a benchmark's
// section runs under.

#include "database/ServerEngine.h"
#include "model/FinalScheme.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"

#include <QDir>
#include <QTemporaryDir>

class TBenchRule {
public:
    // The database lies in a new folder under parent (the temporary folder
    // when none is given).
    explicit TBenchRule(const QString &parent = QDir::tempPath())
        : folder(parent + QStringLiteral("/qor-bench-XXXXXX")), engine(folder.path()), practice(Open(engine)), training(engine), qualifying(engine), final(engine),
          championship(engine), rule(engine)
    {
        rule.Insert();
        rule.TieSchemes({practice, training, qualifying, final, championship});
    }
    TBenchRule(const TBenchRule &) = delete;
    TBenchRule &operator=(const TBenchRule &) = delete;

    // Finals by levels of twelve drivers, ten entering each level directly,
    // each final run `heats` times.
    void LadderOfTwelve(uint16_t heats)
    {
        TQOR_F_Scheme &scheme = *rule.GetFinalScheme();
        const QString h = QStringLiteral("H");
        scheme.SetFinalModeCode(0);
        scheme.SetLetters({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("D"), h, h});
        scheme.SetDirectEntries({10, 10, 10, 10, 10});
        scheme.SetHeatCounts({heats, heats, heats, heats, heats});
        scheme.SetMaxDrivers(12);
    }

    QTemporaryDir folder;
    TNexus_ServerEngine engine;
    TQOR_E_SchemeList practice;
    TQOR_T_SchemeList training;
    TQOR_H_SchemeList qualifying;
    TQOR_F_SchemeList final;
    TQOR_CH_SchemeList championship;
    TQOR_Rule rule;

private:
    static TNexus_ServerEngine &Open(TNexus_ServerEngine &engine)
    {
        engine.Open(true);
        return engine;
    }
};
