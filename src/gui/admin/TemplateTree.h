#pragma once
// The report templates' tree of the style sheet editor and the template
// editor: one group node with a node per report template (the Reports
// folder, no ranking kind) in the template manager's order, each carrying
// its template.
//
// Main thread only.

#include <QString>

#include <functional>

class QTreeWidget;
class QTreeWidgetItem;
class TReport_ConfigManager;
class TReport_Configuration;

// Clears the tree and fills it; returns the group node. Templates that
// `include` refuses are left out (unset: all). `decorate` is called for the
// group node (with no template) and for every template node, to give them
// their pictures. The tree's signals are not blocked here.
QTreeWidgetItem *FillReportTemplateTree(
    QTreeWidget &tree, const QString &groupCaption, const TReport_ConfigManager *templates,
    const std::function<bool(const TReport_Configuration &configuration)> &include,
    const std::function<void(QTreeWidgetItem &node, const TReport_Configuration *configuration)> &decorate);

// The template a node of that tree carries; none for the group node.
TReport_Configuration *ReportTemplateOf(const QTreeWidgetItem *node);
