// The two import pages inside a form with the shipped English texts: the
// form setup gives the grids their headers, the group boxes their titles
// and the image buttons their hints.

#include "EnglishFormsFixture.h"
#include "gui/exchange/FieldMatchPage.h"
#include "gui/exchange/SectionMappingPage.h"
#include "model/Parameter.h"
#include "support/DialogControls.h"

#include <QGroupBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Builds a dialog holding both import pages and reads the finished texts back from its controls,
// looked up by name. Each page gets the form itself as its text source, and the form setup runs
// once both pages are in place. The test then compares grid headers, group box titles and button
// hints with literal English strings. The form is never shown, so the texts must be there as soon
// as construction ends.
class TPagesDlg : public TGUI_BaseFormDlg {
public:
    TPagesDlg(const TDialogEnvironment &env, const TCore_Parameter &settings) : TGUI_BaseFormDlg(env)
    {
        auto *layout = new QVBoxLayout(this);
        fieldPage = new TFieldMatchPage(*this, {}, this);
        mappingPage = new TSectionMappingPage(*this, {}, settings, this);
        layout->addWidget(fieldPage);
        layout->addWidget(mappingPage);
        // Has to come last: the setup can only reach controls that already exist under the form.
        FormCreate();
    }
    // The form is the Qt parent of both pages and deletes them.
    TFieldMatchPage *fieldPage;
    TSectionMappingPage *mappingPage;
};

// Asks the model, not the view, so a hidden column counts too: the destination grid gives "Field",
// "Type", "Column" although its type column is hidden.
QStringList Headers(const QTableView *grid)
{
    QStringList headers;
    for (int column = 0; column < grid->model()->columnCount(); ++column)
        headers << grid->model()->headerData(column, Qt::Horizontal).toString();
    return headers;
}

class ImportPagesInAForm : public TEnglishFormsFixture {};

} // namespace

TEST_F(ImportPagesInAForm, TextsComeFromTheLanguage)
{
    // Declared before the form, which takes it by reference, so it is destroyed after it.
    TCore_Parameter settings(Root());
    TPagesDlg form(env, settings);

    EXPECT_EQ(Headers(ControlOf<QTableView>(form, "cxTableSource")), QStringList({"Pos.", "Name"}));
    EXPECT_EQ(Headers(ControlOf<QTableView>(form, "cxTableDestination")), QStringList({"Field", "Type", "Column"}));
    EXPECT_EQ(Headers(ControlOf<QTableView>(form, "cxTableMapping")),
              QStringList({"#", "Archive section", QStringLiteral("\u2192"), "Stored section"}));
    EXPECT_EQ(ControlOf<QGroupBox>(form, "Panel13")->title(), QStringLiteral("Columns of the file"));
    EXPECT_EQ(ControlOf<QGroupBox>(form, "Panel14")->title(), QStringLiteral("Fields of the database"));
    EXPECT_EQ(ControlOf<QGroupBox>(form, "pnlHeader12")->title(), QStringLiteral("Sections of the archive"));
    EXPECT_EQ(ControlOf<QGroupBox>(form, "pnlHeader13")->title(), QStringLiteral("Stored section"));

    // Image buttons: no caption, the text as hint.
    const struct {
        const char *name;
        const char *hint;
    } buttons[] = {
        {"btnAddFieldMatch", "Match the selected column with the selected field"},
        {"btnRemoveFieldMatch", "Remove the match of the selected field"},
        {"btnAutoMatch", "Match the columns with the fields by their captions"},
    };
    for (const auto &b : buttons) {
        auto *button = ControlOf<QPushButton>(form, b.name);
        // Ends the whole test on a missing button, before the pointer is used below.
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->text().isEmpty()) << b.name;
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(b.hint)) << b.name;
        EXPECT_FALSE(button->icon().isNull()) << b.name;
    }
}
