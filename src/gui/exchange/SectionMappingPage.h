#pragma once
// The section-mapping page of the import dialog: one row per section of the
// archive with the stored section it is imported into, and the choice of
// that section for the focused row.
//
// Controls (objectName): pnlHeader13 with cbSection, pnlHeader12 with
// cxTableMapping (columns: cxTableMappingKey, cxTableMappingSource,
// cxTableMappingMap, cxTableMappingDestination).

#include "core/BaseForm.h"

#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QIcon;
class QTableView;
class TCore_Parameter;
class TImportItem;
class TImportItemList;
class TQOR_SectionList;

class TSectionMappingPage : public QWidget {
    Q_OBJECT
public:
    // settings: the [Display] Section form of section names.
    TSectionMappingPage(const ITextSource &texts, TTableLineColorsProvider colors, const TCore_Parameter &settings,
                        QWidget *parent = nullptr);
    ~TSectionMappingPage() override;

    // The pictures of the program's image list by index (cbSection shows
    // image 25 for "keep the archive's section" and 107 for a stored
    // section); unset: the choices show no pictures.
    void SetImages(std::function<QIcon(int imageIndex)> images);

    // The mapping list and the stored sections it maps onto (both
    // borrowed; none empties the grid). No row has the focus afterwards and
    // cbSection is disabled.
    void SetList(TImportItemList *list, const TQOR_SectionList *sections);
    // Focuses the row (0-based) and fills cbSection for its item; -1: none.
    void FocusRow(int row);
    TImportItem *FocusedItem() const;

    QTableView *MappingGrid() const;
    QComboBox *SectionCombo() const;

private:
    struct TPrivate;
    std::unique_ptr<TPrivate> d;
};
