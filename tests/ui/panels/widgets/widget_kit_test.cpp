/*
 * Checks the property grid, its row builders and the parameter widgets they place, by driving each
 * widget as a user and a program would and comparing the recorded events. Grid tests read
 * positions and sizes from the layout; widget tests subscribe after construction, then change a
 * value through a control or a setter. Whether a setter raises an event, and whether edited text
 * becomes the value, differs between widgets, so the expected lists are exact. DynListRig records
 * for the editable list, where one action can raise several events.
 */
#include "ui/panels/widgets/bool_parameter.h"
#include "ui/panels/widgets/dyn_list_parameter.h"
#include "ui/panels/widgets/exposure_parameter.h"
#include "ui/panels/widgets/filename_parameter.h"
#include "ui/panels/widgets/float_parameter.h"
#include "ui/panels/widgets/info_parameter.h"
#include "ui/panels/widgets/int_parameter.h"
#include "ui/panels/widgets/list_parameter.h"
#include "ui/panels/widgets/property_grid.h"
#include "ui/panels/widgets/push_parameter.h"
#include "ui/panels/widgets/row_builders.h"
#include "ui/panels/widgets/string_parameter.h"

#include "helper/localization.h"
#include "helper/static_tables.h"

#include <nlohmann/json.hpp>
#include "ui/panels/panels_test_support.h"

#include <QtTest/QTest>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace app::QtView;
using Lines = std::vector<std::wstring>;

namespace {

class WidgetKitTest : public panelstest::QtTest {};

// Labels go to column 1 and widgets to column 3; the other columns are gaps without stretch. The
// minimum height is 40 for each row and one more, less 24: one row gives 2 * 40 - 24 = 56, three
// give 4 * 40 - 24 = 136.
TEST_F(WidgetKitTest, GridPlacesRowsAndGrowsItsMinimumSize)
{
    PropertyGrid grid;
    QGridLayout* layout = grid.gridLayout();
    EXPECT_EQ(layout->spacing(), 0);
    EXPECT_EQ(layout->contentsMargins(), QMargins(8, 8, 8, 8));
    const int stretches[] = {0, 4, 0, 8, 0};
    const int widths[] = {4, 128, 8, 196, 0};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(layout->columnStretch(c), stretches[c]) << c;
        EXPECT_EQ(layout->columnMinimumWidth(c), widths[c]) << c;
    }
    // QGridLayout reports one row even when empty, so the first added row still lands on index 0.
    EXPECT_EQ(layout->rowCount(), 1);

    const auto first = addIntRow(&grid, L"First", 0, 10, 5);
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    layout->getItemPosition(layout->indexOf(first.first), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 1);
    layout->getItemPosition(layout->indexOf(first.second), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 3);
    EXPECT_EQ(grid.minimumSize(), QSize(300, 2 * 40 - 24));

    addBoolRow(&grid, L"Second", true);
    const auto third = addStringRow(&grid, L"Third", L"text");
    layout->getItemPosition(layout->indexOf(third.second), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(grid.minimumSize(), QSize(300, 136));
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(layout->rowMinimumHeight(r), 40);
        EXPECT_EQ(layout->rowStretch(r), 0);
    }
    // With three rows in use the stretch sits on index 3. Left behind on a used row, it would give
    // that row the spare height, which the zeros in the loop rule out.
    EXPECT_EQ(layout->rowStretch(3), 2); // the empty row that pushes the rows up
}

TEST_F(WidgetKitTest, RowLabelsAndEveryBuilder)
{
    PropertyGrid grid;
    const auto label = makeRowLabel(&grid, L"Gain");
    EXPECT_EQ(label->text(), "Gain");
    EXPECT_EQ(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(label->contentsMargins(), QMargins(0, 4, 0, 4));
    EXPECT_EQ(label->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    EXPECT_EQ(label->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->parentWidget(), &grid);

    // Elements of a braced list are evaluated left to right, so the calls add their rows in the
    // written order and index i is also the layout row.
    const std::vector<std::pair<QLabel*, QWidget*>> rows = {
        addIntRow(&grid, L"int", 0, 10, 3),
        addFloatRow(&grid, L"float", 0, 1, 0.5f),
        addExposureRow(&grid, L"exposure", 0.0001f, 1, 0.004f),
        addBoolRow(&grid, L"bool", true),
        addListRow(&grid, L"list", {L"a", L"b"}, L"b"),
        addDynListRow(&grid, L"dyn", {L"x", L"y"}, L"y"),
        addPushRow(&grid, L"push"),
        addStringRow(&grid, L"string", L"s"),
        addFilenameRow(&grid, L"file", L"/tmp/f"),
        addInfoRow(&grid, L"info", L"some information"),
    };
    const char* names[] = {"int", "float", "exposure", "bool", "list", "dyn", "push", "string", "file", "info"};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(rows[i].first->text(), names[i]);
        EXPECT_EQ(rows[i].first->parentWidget(), &grid);
        EXPECT_EQ(rows[i].second->parentWidget(), &grid);
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid.gridLayout()->getItemPosition(grid.gridLayout()->indexOf(rows[i].second), &row, &column, &rowSpan,
                                           &columnSpan);
        EXPECT_EQ(row, static_cast<int>(i)); // the lone label above took no row
        EXPECT_EQ(column, 3);
    }
    // Ten rows give 11 * 40 - 24 = 416; the loose label adds no height.
    EXPECT_EQ(grid.minimumSize(), QSize(300, 11 * 40 - 24));
}

// A change is raised once although slider and box move each other. setValue(-3) meets the value
// held, and setValue(700) does so after clamping to 100, so neither raises anything.
TEST_F(WidgetKitTest, IntWidgetKeepsSliderAndSpinBoxInStep)
{
    IntParameter widget(-5, 100, 10);
    EXPECT_EQ(widget.slider()->value(), 10);
    EXPECT_EQ(widget.spinBox()->value(), 10);
    EXPECT_EQ(widget.spinBox()->minimumWidth(), 80);
    std::vector<int> events;
    widget.value_changed += [&](app::IViewBase* sender, int v) {
        EXPECT_EQ(sender, static_cast<app::IViewBase*>(&widget));
        events.push_back(v);
    };

    widget.slider()->setValue(20);
    EXPECT_EQ(widget.spinBox()->value(), 20);
    widget.spinBox()->setValue(-3);
    EXPECT_EQ(widget.slider()->value(), -3);
    EXPECT_EQ(widget.value(), -3);
    widget.setValue(-3); // the current value
    widget.setValue(500);
    EXPECT_EQ(widget.value(), 100);
    EXPECT_EQ(widget.slider()->value(), 100);
    EXPECT_EQ(widget.spinBox()->value(), 100);
    widget.setValue(700); // stays at the maximum
    EXPECT_EQ(events, (std::vector<int>{20, -3, 100}));
}

TEST_F(WidgetKitTest, ListWidgetRaisesForEveryIndexChange)
{
    ListParameter list({L"one", L"two", L"three"}, L"two");
    // A plain combo box uses a private subclass of QListView for its popup, so the exact class
    // name shows that a view was set explicitly.
    EXPECT_STREQ(list.view()->metaObject()->className(), "QListView");
    EXPECT_EQ(list.currentIndex(), 1);
    EXPECT_EQ(list.selectedText(), L"two");
    Lines events;
    list.value_changed += [&](app::IViewBase* sender, std::wstring text) {
        EXPECT_EQ(sender, static_cast<app::IViewBase*>(&list));
        events.push_back(text);
    };

    list.selectItem(L"three");
    EXPECT_EQ(events, Lines{L"three"});
    list.selectItem(L"three"); // the current item
    list.selectItem(L"four");  // no such item
    EXPECT_EQ(events, Lines{L"three"});
    EXPECT_EQ(list.selectedText(), L"three");

    // Emptied and filled again: the new first item twice, and it stays current.
    events.clear();
    list.setItems({L"red", L"green"});
    EXPECT_EQ(events, (Lines{L"red", L"red"}));
    EXPECT_EQ(list.currentIndex(), 0);
    EXPECT_EQ(list.selectedText(), L"red");

    // The user's choice.
    events.clear();
    list.setCurrentIndex(1);
    EXPECT_EQ(events, Lines{L"green"});

    events.clear();
    // Emptying raises nothing, unlike a refill, so a listener learns that the selection is gone
    // just by asking selectedText().
    list.setItems({});
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(list.selectedText(), L"");
    list.setItems({}); // empty row, empty list
    EXPECT_TRUE(events.empty());

    // A selection that is no item: the first item is shown, and construction raises nothing.
    ListParameter other({L"a", L"b"}, L"z");
    EXPECT_EQ(other.currentIndex(), 0);
    EXPECT_EQ(other.selectedText(), L"a");
}

// An editable list with its four events recorded in one line each.
struct DynListRig {
    // Subscribing follows the construction of the list, so its first filling and selection are not
    // recorded. The handlers capture this, so a rig must stay where it was built.
    explicit DynListRig(const Lines& items, const std::wstring& selected = L"") : list(items, selected)
    {
        list.item_selected += [this](app::IViewBase* s, std::wstring t) { record(s, L"selected " + t); };
        list.item_renamed += [this](app::IViewBase* s, int row, std::wstring t) {
            record(s, L"renamed " + std::to_wstring(row) + L" " + t);
        };
        list.item_added += [this](app::IViewBase* s, std::wstring t) { record(s, L"added " + t); };
        list.item_removed += [this](app::IViewBase* s, std::wstring t) { record(s, L"removed " + t); };
        list.show();
    }
    void record(app::IViewBase* sender, std::wstring line)
    {
        // This list passes null as the sender, unlike the int and list widgets, so a handler
        // cannot tell from it which list raised the event.
        EXPECT_EQ(sender, nullptr);
        events.push_back(std::move(line));
    }
    QString style() const { return list.lineEdit()->styleSheet(); }

    DynListParameter list;
    Lines events;
};

// The number is the first free one counting up from 0: beside "New item1" the new entry is "New
// item0", and with both taken uniqueItemName() gives "New item2". "renamed" comes last in the
// events because the line edit then takes the new entry's text.
TEST_F(WidgetKitTest, EditableListNamesNewItemsUniquely)
{
    DynListRig rig({L"New item0"});
    QTest::mouseClick(rig.list.addButton(), Qt::LeftButton);
    EXPECT_EQ(rig.list.items(), (Lines{L"New item0", L"New item1"}));
    EXPECT_EQ(rig.events, (Lines{L"added New item1", L"selected New item1", L"renamed 1 New item1"}));
    EXPECT_EQ(rig.list.selectedText(), L"New item1");
    // The new name is selected in the line edit, so typing replaces it at once.
    EXPECT_EQ(rig.list.lineEdit()->selectedText(), "New item1");
    EXPECT_EQ(rig.list.listWidget()->count(), 2);

    DynListRig gap({L"New item1"});
    QTest::mouseClick(gap.list.addButton(), Qt::LeftButton);
    EXPECT_EQ(gap.list.items(), (Lines{L"New item1", L"New item0"}));
    EXPECT_EQ(gap.list.uniqueItemName(L"New item"), L"New item2");
}

TEST_F(WidgetKitTest, EditableListRenamesButRefusesDuplicates)
{
    DynListRig rig({L"alpha", L"beta"}, L"alpha");
    EXPECT_EQ(rig.list.lineEdit()->text(), "alpha");
    rig.events.clear();

    // A name held by another entry is refused while it stands in the line edit: the border turns
    // red, the items stay as they were, and no event is raised until the text is unique.
    rig.list.lineEdit()->setText("beta");
    EXPECT_EQ(rig.style(), "QLineEdit { border-color: #ff0000;}");
    EXPECT_EQ(rig.list.items(), (Lines{L"alpha", L"beta"}));
    EXPECT_TRUE(rig.events.empty());

    rig.list.lineEdit()->setText("gamma");
    EXPECT_EQ(rig.style(), "QLineEdit { border-color: #3f3f46;}");
    EXPECT_EQ(rig.list.items(), (Lines{L"gamma", L"beta"}));
    EXPECT_EQ(rig.list.listWidget()->item(0)->text(), "gamma");
    EXPECT_EQ(rig.events, Lines{L"renamed 0 gamma"});
    // The selected text follows selections only.
    EXPECT_EQ(rig.list.selectedText(), L"alpha");

    // Another entry: selected, then "renamed" with its unchanged text as the line edit takes it.
    rig.events.clear();
    // Moving the row on the inner list widget reports "selected" but leaves selectedText() at the
    // old text; selectItem() and the add button do update it, as the neighbouring tests show.
    rig.list.listWidget()->setCurrentRow(1);
    EXPECT_EQ(rig.events, (Lines{L"selected beta", L"renamed 1 beta"}));
    EXPECT_EQ(rig.list.selectedText(), L"alpha");
}

TEST_F(WidgetKitTest, EditableListRemovesButKeepsTheLastItem)
{
    DynListRig rig({L"a", L"b", L"c"}, L"b");
    rig.events.clear();
    QTest::mouseClick(rig.list.removeButton(), Qt::LeftButton);
    EXPECT_EQ(rig.list.items(), (Lines{L"a", L"c"}));
    // The entry above becomes current before the removal is reported.
    EXPECT_EQ(rig.events, (Lines{L"selected a", L"renamed 0 a", L"removed b"}));
    EXPECT_EQ(rig.list.listWidget()->count(), 2);
    EXPECT_EQ(rig.list.listWidget()->currentRow(), 0);

    // The first entry: the one below, which then moves up, and no red border.
    rig.events.clear();
    QTest::mouseClick(rig.list.removeButton(), Qt::LeftButton);
    EXPECT_EQ(rig.list.items(), Lines{L"c"});
    // The row numbers are those before the removal: c is reported at row 1 and ends at row 0. A
    // handler for the first two events therefore still has to count the entry being removed.
    EXPECT_EQ(rig.events, (Lines{L"selected c", L"renamed 1 c", L"removed a"}));
    EXPECT_EQ(rig.list.listWidget()->currentRow(), 0);
    EXPECT_EQ(rig.list.lineEdit()->text(), "c");
    EXPECT_EQ(rig.style(), "QLineEdit { border-color: #3f3f46;}");

    // With one entry left the button does nothing, since no neighbour could take over the
    // selection.
    DynListRig single({L"only"}, L"only");
    single.events.clear();
    QTest::mouseClick(single.list.removeButton(), Qt::LeftButton);
    EXPECT_EQ(single.list.items(), Lines{L"only"});
    EXPECT_TRUE(single.events.empty());
}

// A refill looks for the old selection by its text: b is found again, and once it is missing the
// first item takes its place. selectItem() ignores both an unknown text and the current one.
TEST_F(WidgetKitTest, EditableListRefillKeepsTheSelection)
{
    DynListRig rig({L"a", L"b"}, L"b");
    EXPECT_EQ(rig.list.listWidget()->currentRow(), 1);
    rig.events.clear();

    rig.list.setItems({L"x", L"b", L"y"});
    EXPECT_EQ(rig.list.selectedText(), L"b");
    EXPECT_EQ(rig.list.listWidget()->currentRow(), 1);
    EXPECT_EQ(rig.events.front(), L"selected b");

    rig.list.setItems({L"p", L"q"});
    EXPECT_EQ(rig.list.selectedText(), L"p");
    EXPECT_EQ(rig.list.listWidget()->currentRow(), 0);

    rig.events.clear();
    rig.list.selectItem(L"nothing");
    rig.list.selectItem(L"p"); // current already
    EXPECT_TRUE(rig.events.empty());
    rig.list.selectItem(L"q");
    EXPECT_EQ(rig.events, (Lines{L"selected q", L"renamed 1 q"}));
    EXPECT_EQ(rig.list.selectedText(), L"q");
}

// The setter and the click reach the same event, and setting the state already shown raises none.
// The list thus holds two changes: off by the setter, on by the click.
TEST_F(WidgetKitTest, CheckBoxRaisesForChangesOnly)
{
    BoolParamater box(true);
    EXPECT_TRUE(box.isChecked());
    EXPECT_TRUE(box.text().isEmpty());
    std::vector<bool> events;
    box.value_changed += [&](app::IViewBase*, bool v) { events.push_back(v); };
    box.setValue(true);
    box.setValue(false);
    EXPECT_FALSE(box.isChecked());
    box.click(); // the user
    EXPECT_TRUE(box.value());
    EXPECT_EQ(events, (std::vector<bool>{false, true}));
}

// Two texts are in play: the one shown, whose changes are reported from setter and keyboard alike,
// and value(), which follows setValue(). After the "!" they are "next!" and "next".
TEST_F(WidgetKitTest, StringFieldReportsEveryShownChange)
{
    StringParameter field(L"start");
    EXPECT_TRUE(field.isReadOnly());
    EXPECT_EQ(field.maximumWidth(), 1000);
    Lines events;
    field.value_changed += [&](app::IViewBase*, std::wstring t) { events.push_back(t); };
    field.setValue(L"start"); // shown already
    field.setValue(L"next");
    EXPECT_EQ(events, Lines{L"next"});

    field.setReadOnly(false);
    field.show();
    // Keys are taken because setReadOnly(false) came first, and setting the text left the cursor
    // at its end, so "!" is appended.
    QTest::keyClicks(&field, "!");
    EXPECT_EQ(events.back(), L"next!");
    EXPECT_EQ(field.value(), L"next"); // typing does not change the value

    field.setValid(false);
    EXPECT_EQ(field.styleSheet(), "QLineEdit { border-color: #ff0000;}");
    field.setValid(true);
    EXPECT_EQ(field.styleSheet(), "QLineEdit { border-color: #3f3f46;}");
}

TEST_F(WidgetKitTest, FilenameRowBrowsesAndShowsThePath)
{
    // The button takes its caption from the language loaded when the row is built, so English is
    // needed just around the constructor, and the former state is put back before anything is
    // checked.
    const LanguageState saved = current_language_state();
    Localization::loadLanguageFile(L"en-US");
    FilenameParameter row(L"/home/user/a.png");
    set_language_state(*saved.json, saved.code);

    EXPECT_EQ(row.browseButton()->text(), "Browse...");
    EXPECT_EQ(row.browseButton()->minimumWidth(), 75);
    EXPECT_EQ(row.browseButton()->maximumHeight(), 24);
    EXPECT_TRUE(row.lineEdit()->isReadOnly());
    EXPECT_EQ(row.lineEdit()->text(), "/home/user/a.png");

    Lines changed;
    int browses = 0;
    row.value_changed += [&](app::IViewBase*, std::wstring t) { changed.push_back(t); };
    row.browse_clicked += [&](app::IViewBase* sender) {
        EXPECT_EQ(sender, static_cast<app::IViewBase*>(&row));
        ++browses;
    };
    // Here setValue() raises no value_changed, while text set in the line edit raises it and also
    // becomes value(). StringParameter differs: its setter does raise the event, and typing leaves
    // its value() alone.
    row.setValue(L"/tmp/b.png");
    EXPECT_EQ(row.lineEdit()->text(), "/tmp/b.png");
    EXPECT_TRUE(changed.empty());
    row.browseButton()->click();
    EXPECT_EQ(browses, 1);

    row.lineEdit()->setText("/tmp/c.png");
    EXPECT_EQ(changed, Lines{L"/tmp/c.png"});
    EXPECT_EQ(row.value(), L"/tmp/c.png");
}

TEST_F(WidgetKitTest, PushButtonAndColorButton)
{
    PushParameter button;
    EXPECT_EQ(button.text(), "Push");
    int clicks = 0;
    button.clicked += [&](app::IViewBase* sender) {
        EXPECT_EQ(sender, static_cast<app::IViewBase*>(&button));
        ++clicks;
    };
    button.click();
    EXPECT_EQ(clicks, 1);

    // 0x8012AB34 is alpha 0x80, red 0x12, green 0xAB and blue 0x34. The last three become
    // "#12ab34" in lower case, both in the style and as the caption.
    setButtonColor(&button, 0x8012AB34u); // the alpha is not shown
    EXPECT_EQ(button.styleSheet(), "background-color: #12ab34");
    EXPECT_EQ(button.text(), "#12ab34");
    EXPECT_TRUE(button.autoFillBackground());
}

TEST_F(WidgetKitTest, InfoLabelKeepsItsText)
{
    InfoParameter info(L"Sensor: 1/2\"");
    EXPECT_EQ(info.text(), L"Sensor: 1/2\"");
    // InfoParameter::text() hides QLabel::text() and gives a wide string, so the qualified call is
    // needed to see what the label itself shows.
    EXPECT_EQ(info.QLabel::text(), "Sensor: 1/2\"");
    EXPECT_TRUE(info.wordWrap());
    EXPECT_EQ(info.alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(info.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
}

} // namespace
