#pragma once
// A stored rule tied to its five schemes, each a new one with its defaults
// in scheme lists of its own: the rule a test section runs under.

#include "model/Rule.h"
#include "model/Section.h"

#include <memory>

struct TTiedRule {
    explicit TTiedRule(TNexus_ServerEngine &engine)
        : practice(engine), training(engine), qualifying(engine), final(engine), championship(engine),
          rule(std::make_unique<TQOR_Rule>(engine))
    {
        rule->Insert();
        rule->TieSchemes({practice, training, qualifying, final, championship});
    }

    TQOR_E_SchemeList practice;
    TQOR_T_SchemeList training;
    TQOR_H_SchemeList qualifying;
    TQOR_F_SchemeList final;
    TQOR_CH_SchemeList championship;
    std::unique_ptr<TQOR_Rule> rule;
};

// A section running under a tied rule of its own.
struct TTiedSection {
    explicit TTiedSection(TNexus_ServerEngine &engine)
        : tied(engine), section(std::make_unique<TQOR_Section>(engine))
    {
        section->SetRule(tied.rule.get());
    }
    TQOR_Rule *Rule() const { return tied.rule.get(); }

    TTiedRule tied;
    std::unique_ptr<TQOR_Section> section;
};
