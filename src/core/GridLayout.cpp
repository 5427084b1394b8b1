/*
 * Carries the column layout of a table or tree view between its header and one section of an INI
 * file, and does so for the grids of one form. Saving writes position, width and visibility under
 * each column's logical index. Restoring checks the stored values before they reach the header,
 * and sets widths and visibility first, then the column order, then the sort indicator. The keeper
 * restores a grid as it is added and saves on the form's Hide event and in its own destructor,
 * where a comparison of header states leaves out grids unchanged since their last save.
 */
#include "core/GridLayout.h"

#include "common/IniFile.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QPair>
#include <QSignalBlocker>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace {

// Wider than any screen; a larger stored width is damage.
constexpr int MaxColumnWidth = 10000;

// Unnamed grids all map to one section, so grids that share a file need distinct object names to
// keep separate layouts.
QString SectionOf(const QAbstractItemView *view) {
    const QString name = view->objectName();
    return name.isEmpty() ? QStringLiteral("Grid") : name;
}

// Column 2 with "Width" gives "Column2Width".
QString ColumnKey(int logical, const char *what) {
    return QStringLiteral("Column%1%2").arg(logical).arg(QLatin1String(what));
}

// The integer of a key; none when the key is missing or holds no integer.
std::optional<int> ReadInt(const TIniFile &ini, const QString &section, const QString &key) {
    if (!ini.ValueExists(section, key))
        return std::nullopt;
    bool ok = false;
    const int value = TextToInt(ini.ReadString(section, key, QString()), 0, &ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The width of a column, also of a hidden one: the header answers 0 for a
// hidden section and keeps the width it will show it with to itself, so the
// section is shown and hidden again, unseen by the view.
int ColumnWidth(QHeaderView *header, int logical) {
    if (!header->isSectionHidden(logical))
        return header->sectionSize(logical);
    const QSignalBlocker quiet(header);
    header->showSection(logical);
    const int width = header->sectionSize(logical);
    header->hideSection(logical);
    return width;
}

// Puts the known columns (logical 0 to known - 1) into their stored order,
// when the stored positions are distinct and within the stored columns.
void RestoreOrder(QHeaderView *header, const TIniFile &ini, const QString &section, int known, int stored) {
    QList<QPair<int, int>> positions;  // stored position, logical column
    QList<bool> taken(stored, false);
    for (int logical = 0; logical < known; ++logical) {
        const std::optional<int> position = ReadInt(ini, section, ColumnKey(logical, "Position"));
        // The range test must come before taken is indexed. With three stored columns, positions
        // 0, 2, 2 end here at the third column, and the header is still untouched because sections
        // move only in the last loop.
        if (!position || *position < 0 || *position >= stored || taken[*position])
            return;
        taken[*position] = true;
        positions.append({*position, logical});
    }
    // Only the relative order counts, so gaps do no harm: with four stored columns and three in
    // the grid, positions 3, 0, 1 give the order 1, 2, 0.
    std::sort(positions.begin(), positions.end());
    QList<int> order;
    for (const auto &[position, logical] : positions)
        order.append(logical);
    // Columns the file does not know keep their place where they can.
    QList<int> unknown;
    for (int visual = 0; visual < header->count(); ++visual) {
        if (header->logicalIndex(visual) >= known)
            unknown.append(visual);
    }
    // A place past the end becomes an append. With the order 1, 2, 0 and the unknown column 3 at
    // visual place 1, the result is 1, 3, 2, 0.
    for (int visual : unknown)
        order.insert(std::min<qsizetype>(visual, order.size()), header->logicalIndex(visual));

    // Places left of visual are settled, so a section only ever moves left. Its place is asked for
    // anew each time, because a move shifts the sections in between: going from 0, 1, 2 to 2, 0, 1
    // takes a single move.
    for (int visual = 0; visual < order.size(); ++visual) {
        const int from = header->visualIndex(order[visual]);
        if (from != visual)
            header->moveSection(from, visual);
    }
}

} // namespace

QHeaderView *GridHeader(const QAbstractItemView *view) {
    if (const auto *table = qobject_cast<const QTableView *>(view))
        return table->horizontalHeader();
    if (const auto *tree = qobject_cast<const QTreeView *>(view))
        return tree->header();
    return nullptr;
}

QString GridLayoutFileName(const QString &programFolder, const QString &name) {
    return programFolder + QStringLiteral("Config/GridRegistration/") + name;
}

bool SaveGridLayout(QAbstractItemView *view, const QString &fileName, QString *error) {
    QHeaderView *header = GridHeader(view);
    const int count = header ? header->count() : 0;
    if (count == 0 || fileName.isEmpty())
        return false;
    TIniFile ini(fileName);
    const QString section = SectionOf(view);
    // The section is emptied where it stands, so that a shared file keeps
    // its order.
    for (const QString &key : ini.ReadSection(section))
        ini.DeleteKey(section, key);
    ini.WriteInteger(section, QStringLiteral("ColumnCount"), count);
    ini.WriteInteger(section, QStringLiteral("SortColumn"), header->sortIndicatorSection());
    ini.WriteInteger(section, QStringLiteral("SortOrder"), header->sortIndicatorOrder() == Qt::DescendingOrder ? 1 : 0);
    for (int logical = 0; logical < count; ++logical) {
        // visualIndex counts hidden sections too, so a hidden column keeps its place in the order.
        ini.WriteInteger(section, ColumnKey(logical, "Position"), header->visualIndex(logical));
        ini.WriteInteger(section, ColumnKey(logical, "Width"), ColumnWidth(header, logical));
        ini.WriteBool(section, ColumnKey(logical, "Visible"), !header->isSectionHidden(logical));
    }
    if (ini.UpdateFile())
        return true;
    if (error)
        *error = ini.ErrorString();
    return false;
}

bool RestoreGridLayout(QAbstractItemView *view, const QString &fileName) {
    QHeaderView *header = GridHeader(view);
    const int count = header ? header->count() : 0;
    // A missing file is not created (nor converted) by looking for it.
    if (count == 0 || !QFileInfo(fileName).isFile())
        return false;
    const TIniFile ini(fileName);
    const QString section = SectionOf(view);
    const std::optional<int> stored = ReadInt(ini, section, QStringLiteral("ColumnCount"));
    if (!stored || *stored <= 0)
        return false;
    // A file of five columns and a grid of three give 3 here. RestoreOrder still gets the 5 as
    // well, since one of the three may have been stored at position 4.
    const int known = std::min(*stored, count);

    for (int logical = 0; logical < known; ++logical) {
        const std::optional<int> width = ReadInt(ini, section, ColumnKey(logical, "Width"));
        if (width && *width >= header->minimumSectionSize() && *width <= MaxColumnWidth)
            header->resizeSection(logical, *width);
        bool ok = false;
        const bool visible = TextToBool(ini.ReadString(section, ColumnKey(logical, "Visible"), QString()), true, &ok);
        // The fallback true is never applied: without a readable value the column stays as it is.
        if (ok)
            header->setSectionHidden(logical, !visible);
    }
    RestoreOrder(header, ini, section, known, *stored);

    const std::optional<int> sortColumn = ReadInt(ini, section, QStringLiteral("SortColumn"));
    if (sortColumn && *sortColumn >= -1 && *sortColumn < count) {
        const std::optional<int> order = ReadInt(ini, section, QStringLiteral("SortOrder"));
        // A missing SortOrder compares unequal to 1 and so means ascending. A view with sorting
        // enabled also sorts its rows on this call.
        header->setSortIndicator(*sortColumn, order == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
    return true;
}

// ---- TGridLayoutKeeper ------------------------------------------------------

TGridLayoutKeeper::TGridLayoutKeeper(QWidget *form, TCore_PlatformServicesSource services)
    : m_services(std::move(services)) {
    if (form)
        form->installEventFilter(this);
}

TGridLayoutKeeper::~TGridLayoutKeeper() {
    SaveAll(true);
}

void TGridLayoutKeeper::Add(QAbstractItemView *view, const QString &fileName) {
    if (!view)
        return;
    RestoreGridLayout(view, fileName);
    // The empty Stored marks the grid as not stored yet, so its first save is written even when
    // nothing has changed.
    m_grids.append({view, fileName, QString(), QByteArray()});
}

void TGridLayoutKeeper::SaveAll(bool onlyChanged) {
    for (TGrid &grid : m_grids) {
        // The QPointer is null once the view has been deleted.
        if (!grid.View)
            continue;
        const QHeaderView *header = GridHeader(grid.View);
        const QByteArray state = header ? header->saveState() : QByteArray();
        if (onlyChanged && !grid.Stored.isEmpty() && state == grid.Stored)
            continue;
        QString error;
        // On failure Stored keeps its old value, so a changed grid is tried again by the
        // destructor's save.
        if (SaveGridLayout(grid.View, grid.FileName, &error)) {
            grid.Reported.clear();
            grid.Stored = state;
        } else if (error.isEmpty()) {
            // No error text means there was nothing to store, such as a header without columns.
            // Forgetting the earlier failure lets it be reported again should it return.
            grid.Reported.clear();
        } else if (error != grid.Reported) {
            ReportSaveFailure(m_services, QStringLiteral("Form Setup"), error);
            grid.Reported = error;
        }
    }
}

bool TGridLayoutKeeper::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Hide)
        SaveAll();
    // The event is only observed; the base class returns false, so the form still handles it.
    return QObject::eventFilter(watched, event);
}
