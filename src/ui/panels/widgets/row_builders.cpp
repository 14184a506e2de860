/*
 * Builds the labelled rows of a property grid. Each builder creates its editor with the grid as
 * parent and passes it to place(), which makes the label, puts both into the grid and returns them
 * as a pair. No builder looks for an existing row, so calling one twice with the same label gives
 * two rows.
 */
#include "ui/panels/widgets/row_builders.h"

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
#include "ui/panels/widgets/string_parameter.h"

#include <QtWidgets/QLabel>

namespace app::QtView {

namespace {

// Widget is deduced from the pointer passed in, so the returned pair keeps the editor's concrete
// type and fits the builder's Row without a cast. The editor is already constructed when the label
// is made and the row is placed.
template <typename Widget>
Row<Widget> place(PropertyGrid* grid, const std::wstring& label, Widget* widget)
{
    QLabel* rowLabel = makeRowLabel(grid, label);
    placeRow(grid, rowLabel, widget);
    return {rowLabel, widget};
}

} // namespace

Row<IntParameter> addIntRow(PropertyGrid* grid, const std::wstring& label, int32_t minimum, int32_t maximum, int32_t value)
{
    // The limits go to the editor unchecked by this function; the caller provides a minimum,
    // maximum and value that fit together.
    return place(grid, label, new IntParameter(minimum, maximum, value, grid));
}

Row<FloatParameter> addFloatRow(PropertyGrid* grid, const std::wstring& label, float minimum, float maximum, float value)
{
    return place(grid, label, new FloatParameter(minimum, maximum, value, grid));
}

Row<ExposureParameter> addExposureRow(PropertyGrid* grid, const std::wstring& label, float minimum, float maximum,
                                      float value)
{
    return place(grid, label, new ExposureParameter(minimum, maximum, value, grid));
}

Row<BoolParamater> addBoolRow(PropertyGrid* grid, const std::wstring& label, bool value)
{
    return place(grid, label, new BoolParamater(value, grid));
}

Row<ListParameter> addListRow(PropertyGrid* grid, const std::wstring& label, const std::vector<std::wstring>& items,
                              const std::wstring& selected)
{
    // The initial choice travels as an item's text and not as an index, so it does not depend on
    // the order of the items.
    return place(grid, label, new ListParameter(items, selected, grid));
}

Row<DynListParameter> addDynListRow(PropertyGrid* grid, const std::wstring& label,
                                    const std::vector<std::wstring>& items, const std::wstring& selected)
{
    // Takes the same arguments as addListRow and differs in the editor class, which the caller
    // gets back in the pair.
    return place(grid, label, new DynListParameter(items, selected, grid));
}

Row<PushParameter> addPushRow(PropertyGrid* grid, const std::wstring& label)
{
    // The editor gets no text or value here; the row's label is the one text that this builder
    // passes on.
    return place(grid, label, new PushParameter(grid));
}

Row<StringParameter> addStringRow(PropertyGrid* grid, const std::wstring& label, const std::wstring& text)
{
    return place(grid, label, new StringParameter(text, grid));
}

Row<FilenameParameter> addFilenameRow(PropertyGrid* grid, const std::wstring& label, const std::wstring& path)
{
    return place(grid, label, new FilenameParameter(path, grid));
}

Row<InfoParameter> addInfoRow(PropertyGrid* grid, const std::wstring& label, const std::wstring& text)
{
    return place(grid, label, new InfoParameter(text, grid));
}

} // namespace app::QtView
