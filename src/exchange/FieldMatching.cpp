// Pairing file columns with import destinations.

#include "exchange/FieldMatching.h"

#include "exchange/FieldCaptions.h"
#include "exchange/GridData.h"
#include "exchange/ImportMapping.h"

namespace FieldMatching {

int AutoMatch(TFieldNames &columns, TMatchList &matches)
{
    int paired = 0;
    for (int i = 0; i < matches.GetCount(); ++i) {
        TMatchItem *destination = matches.GetItem(i);
        if (!destination || !destination->Source.isEmpty())
            continue;
        TFieldItem *column = columns.FindUnassigned(destination->Caption);
        if (column && AddMatch(*destination, *column))
            ++paired;
    }
    return paired;
}

bool AddMatch(TMatchItem &destination, TFieldItem &column)
{
    if (!destination.Source.isEmpty() || column.Assigned)
        return false;
    destination.Source = column.Name;
    column.Assigned = true;
    return true;
}

bool RemoveMatch(TFieldNames &columns, TMatchItem &destination)
{
    if (destination.Source.isEmpty())
        return false;
    columns.Unassign(destination.Source);
    destination.Source.clear();
    return true;
}

int ApplyMapping(const TImportMapping &mapping, TFieldNames &columns, TMatchList &matches,
                 QStringList *unplaced)
{
    int paired = 0;
    for (int i = 0; i < mapping.Count(); ++i) {
        const TMapItem *item = mapping.Get(i);
        if (!item)
            continue;
        TFieldItem *column = columns.FindUnassigned(item->SourceField);
        if (!column)
            continue; // the file has no such column (or it is paired already)
        TMatchItem *destination = matches.FindUnmatched(item->DestinationField);
        if (!destination || !AddMatch(*destination, *column)) {
            if (unplaced)
                unplaced->append(item->Name + QStringLiteral(": ") + item->SourceField
                                 + QStringLiteral(" -> ") + item->DestinationField);
            continue;
        }
        ++paired;
    }
    return paired;
}

} // namespace FieldMatching
