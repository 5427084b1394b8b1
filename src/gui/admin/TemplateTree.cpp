/*
 * Builds a two-level tree of report templates and finds the template behind a node. Each template
 * node holds its configuration's address as a number under kTemplateRole, which ReportTemplateOf
 * turns back into a pointer. The tree does not own the templates, so a node's pointer is good only
 * while its template exists.
 */
#include "gui/admin/TemplateTree.h"

#include "reports/ReportConfigManager.h"

#include <QTreeWidget>
#include <QVariant>

#include <vector>

namespace {

// Item data of a template node: its template.
constexpr int kTemplateRole = Qt::UserRole + 1;

} // namespace

QTreeWidgetItem *FillReportTemplateTree(
    QTreeWidget &tree, const QString &groupCaption, const TReport_ConfigManager *templates,
    const std::function<bool(const TReport_Configuration &configuration)> &include,
    const std::function<void(QTreeWidgetItem &node, const TReport_Configuration *configuration)> &decorate) {
    tree.clear();
    auto *group = new QTreeWidgetItem(&tree, {groupCaption});
    if (decorate)
        decorate(*group, nullptr);
    std::vector<TReport_Configuration *> list;
    if (templates)
        templates->ListByTypeAndKind(TReport_TemplateType::Reports, TReport_TemplateKind::None, list);
    for (TReport_Configuration *configuration : list) {
        // Skipped entries get no node and no decorate call; an unset include lets every non-null
        // template through.
        if (!configuration || (include && !include(*configuration)))
            continue;
        auto *node = new QTreeWidgetItem(group, {configuration->GetCaption()});
        node->setData(0, kTemplateRole, QVariant::fromValue(reinterpret_cast<quintptr>(configuration)));
        if (decorate)
            decorate(*node, configuration);
    }
    return group;
}

TReport_Configuration *ReportTemplateOf(const QTreeWidgetItem *node) {
    // The group node has no data under this role, which reads as 0 and so gives a null pointer.
    return node ? reinterpret_cast<TReport_Configuration *>(node->data(0, kTemplateRole).value<quintptr>()) : nullptr;
}
