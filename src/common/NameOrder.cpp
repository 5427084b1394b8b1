#include "common/NameOrder.h"

#include <QCollator>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <memory>
#include <optional>

namespace {

QMutex g_nameOrderMutex;
std::optional<QLocale> g_nameOrderLocale; // none: the default locale
std::atomic<int> g_nameOrderGeneration{0};

QLocale CollationLocale()
{
    QLocale locale;
    {
        QMutexLocker lock(&g_nameOrderMutex);
        if (g_nameOrderLocale)
            locale = *g_nameOrderLocale;
    }
    if (locale.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// One collator per thread (a collator is not to be shared between threads),
// made once and again only when the locale was set anew or the default
// locale it follows changed: a sort of ten thousand names makes one at most.
struct TThreadCollator {
    int generation = -1;
    QLocale defaultLocale;
    std::unique_ptr<QCollator> collator;
};

QCollator &Collator()
{
    thread_local TThreadCollator current;
    const int generation = g_nameOrderGeneration.load();
    // Shares the default locale's data: comparing it costs no text.
    const QLocale defaultLocale;
    if (!current.collator || current.generation != generation || current.defaultLocale != defaultLocale) {
        current.collator = std::make_unique<QCollator>(CollationLocale());
        current.collator->setCaseSensitivity(Qt::CaseInsensitive);
        current.generation = generation;
        current.defaultLocale = defaultLocale;
    }
    return *current.collator;
}

} // namespace

namespace NameOrder {

int Compare(const QString &a, const QString &b)
{
    return Collator().compare(a, b);
}

void SetLocale(const QLocale &locale)
{
    {
        QMutexLocker lock(&g_nameOrderMutex);
        g_nameOrderLocale = locale;
    }
    ++g_nameOrderGeneration;
}

void ResetLocale()
{
    {
        QMutexLocker lock(&g_nameOrderMutex);
        g_nameOrderLocale.reset();
    }
    ++g_nameOrderGeneration;
}

QLocale Locale()
{
    return CollationLocale();
}

} // namespace NameOrder
