#pragma once
// A language in miniature for tests: the texts it is given, every other id
// in the stand-in form "<id>".

#include "common/TextSource.h"

#include <QString>

#include <map>
#include <utility>

class TMapTexts : public ITextSource {
public:
    explicit TMapTexts(std::map<int, QString> texts) : texts_(std::move(texts)) {}
    QString GetText(int id) const override
    {
        const auto found = texts_.find(id);
        return found != texts_.end() ? found->second : QStringLiteral("<%1>").arg(id);
    }

private:
    std::map<int, QString> texts_;
};
