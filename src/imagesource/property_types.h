#pragma once

// The camera property model. The image-source interface only names these types; their
// definitions live here once the property model exists.

namespace cvn_imagesource {

class property_item;
class property_element;
class property_interface;
class property_range;
class property_abs;
class property_switch;
class property_list;
class property_push;

} // namespace cvn_imagesource
