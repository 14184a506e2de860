// The property model's id names and the search for an interface by ids.

#include "imagesource/property_model.h"
#include "imagesource/property_names.h"

#include <gtest/gtest.h>

using namespace cvn_imagesource;

namespace {

TEST(PropertyNames, AreLookedUpByIdAndEmptyOutsideTheTables)
{
    const std::pair<int32_t, const char*> items[] = {
        {0, "Unknown"}, {27, "Exposure"}, {33, "Highlightreduction"}, {47, "TriggerMode"}, {66, "ClaimHDRGain"},
        {67, ""},       {-1, ""},
    };
    for (const auto& [id, name] : items)
        EXPECT_EQ(item_name(id), name) << id;
    const std::pair<int32_t, const char*> elements[] = {
        {0, "Auto"}, {2, "Value"}, {10, "Highlightreduction"}, {97, "TriggerNoiseSurpressionTime"},
        {136, "FullElement"}, {137, "Unknown"}, {138, ""}, {-1, ""},
    };
    for (const auto& [id, name] : elements)
        EXPECT_EQ(element_name(id), name) << id;
}

class fixed_abs final : public property_abs {
public:
    bool is_available() const override { return true; }
    float get_default() const override { return 0; }
    float get_value() const override { return 0; }
    void set_value(float) override {}
    float get_min() const override { return 0; }
    float get_max() const override { return 0; }
};

class fixed_switch final : public property_switch {
public:
    bool is_available() const override { return true; }
    bool get_default() const override { return false; }
    bool get_value() const override { return false; }
    void set_value(bool) override {}
};

std::shared_ptr<property_item> item_with(int32_t id, int32_t element_id, std::shared_ptr<property_interface> object)
{
    auto item = std::make_shared<property_item>();
    item->id = id;
    auto element = std::make_shared<property_element>();
    element->id = element_id;
    element->parent = item.get();
    object->parent = element.get();
    element->interfaces.push_back(std::move(object));
    item->elements.push_back(std::move(element));
    return item;
}

TEST(PropertySearch, TakesTheFirstItemElementAndInterfaceThatMatch)
{
    const auto exposure_value = std::make_shared<fixed_abs>();
    const auto second_auto = std::make_shared<fixed_switch>();
    std::vector<std::shared_ptr<property_item>> items{
        item_with(26, 2, std::make_shared<fixed_abs>()),
        item_with(27, 2, exposure_value),
        item_with(27, 0, second_auto), // a second Exposure item is never searched
    };
    EXPECT_EQ(find_property_interface(items, 27, 2, abs_kind).get(), exposure_value.get());
    EXPECT_EQ(find_property<property_abs>(items, 27, 2, abs_kind).get(), exposure_value.get());
    EXPECT_EQ(find_property<property_switch>(items, 27, 2, abs_kind), nullptr) << "not a switch";
    EXPECT_EQ(find_property_interface(items, 27, 2, range_kind), nullptr);
    EXPECT_EQ(find_property_interface(items, 27, 0, switch_kind), nullptr);
    EXPECT_EQ(find_property_interface(items, 47, 2, switch_kind), nullptr);

    // What the search hands out keeps the item alive after the list is rebuilt.
    const std::weak_ptr<property_item> item = items[1];
    const auto kept = find_property_interface(items, 27, 2, abs_kind);
    items.clear();
    EXPECT_FALSE(item.expired());
    EXPECT_EQ(kept->parent->parent->id, 27);
}

TEST(PropertyModel, StepsAreFixedAndListValuesAreCopies)
{
    class list final : public property_list {
    public:
        bool is_available() const override { return true; }
        std::string get_default() const override { return {}; }
        std::string get_value() const override { return {}; }
        void set_value(std::string) override {}
    } entries;
    entries.values = {"Off", "On"};
    auto copy = entries.get_values();
    copy.push_back("Auto");
    EXPECT_EQ(entries.get_values(), (std::vector<std::string>{"Off", "On"}));
    EXPECT_EQ(fixed_abs().get_step(), 1.0f);
    EXPECT_EQ(entries.interface_id, list_kind);
}

} // namespace
