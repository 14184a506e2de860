/*
 * Declares one builder for each kind of editor that a property grid row can hold. A caller passes
 * the grid, the label and the starting value, then works with the returned pair, for example to
 * connect to the editor's events.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Forward declarations are enough because Row holds pointers alone. Code that calls a member of a
// returned editor or label has to include that class's own header.
class QLabel;

namespace app::QtView {

class PropertyGrid;
class IntParameter;
class FloatParameter;
class ExposureParameter;
class BoolParamater;
class ListParameter;
class DynListParameter;
class PushParameter;
class StringParameter;
class FilenameParameter;
class InfoParameter;

// Each builder appends one labelled row to the grid and returns its label and widget; both
// belong to the grid.
template <typename Widget>
using Row = std::pair<QLabel*, Widget*>;

// The three numbers share one type, so a wrong order compiles without a warning: the limits come
// first, the starting value last. The same holds for the float and exposure rows.
Row<IntParameter> addIntRow(PropertyGrid* grid, const std::wstring& label, int32_t minimum, int32_t maximum, int32_t value);
Row<FloatParameter> addFloatRow(PropertyGrid* grid, const std::wstring& label, float minimum, float maximum, float value);
Row<ExposureParameter> addExposureRow(PropertyGrid* grid, const std::wstring& label, float minimum, float maximum,
                                      float value);
Row<BoolParamater> addBoolRow(PropertyGrid* grid, const std::wstring& label, bool value);
Row<ListParameter> addListRow(PropertyGrid* grid, const std::wstring& label, const std::vector<std::wstring>& items,
                              const std::wstring& selected);
Row<DynListParameter> addDynListRow(PropertyGrid* grid, const std::wstring& label,
                                    const std::vector<std::wstring>& items, const std::wstring& selected);
Row<PushParameter> addPushRow(PropertyGrid* grid, const std::wstring& label);
Row<StringParameter> addStringRow(PropertyGrid* grid, const std::wstring& label, const std::wstring& text);
Row<FilenameParameter> addFilenameRow(PropertyGrid* grid, const std::wstring& label, const std::wstring& path);
Row<InfoParameter> addInfoRow(PropertyGrid* grid, const std::wstring& label, const std::wstring& text);

} // namespace app::QtView
