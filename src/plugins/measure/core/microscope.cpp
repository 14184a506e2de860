/*
 * Holds a microscope's name, its list of magnifications and the one selected, behind a single
 * mutex. Each method takes that lock for its whole body, and the getters return copies, so a
 * caller can go on using the result while another thread changes the microscope. The selection is
 * a shared pointer of its own, not an index, so it need not point into the list.
 */
#include "plugins/measure/core/microscope.h"

#include <utility>

namespace Dodadar {

Microscope::Microscope(const std::wstring& name) : name_(name)
{
    selected_ = std::make_shared<Configuration>(L"1x");
    magnifications_.push_back(selected_);
}

Microscope::Microscope(const std::wstring& name, std::vector<std::shared_ptr<Configuration>> magnifications)
    : name_(name), magnifications_(std::move(magnifications))
{
}

std::wstring Microscope::name() const
{
    std::lock_guard lock(mutex_);
    return name_;
}

void Microscope::setName(const std::wstring& name)
{
    std::lock_guard lock(mutex_);
    name_ = name;
}

// Only the list is copied: its entries are the same Configuration objects the microscope holds,
// and this lock does not guard their contents.
std::vector<std::shared_ptr<Configuration>> Microscope::magnifications() const
{
    std::lock_guard lock(mutex_);
    return magnifications_;
}

std::shared_ptr<Configuration> Microscope::selectedMagnification() const
{
    std::lock_guard lock(mutex_);
    return selected_;
}

void Microscope::setSelectedMagnification(std::shared_ptr<Configuration> magnification)
{
    std::lock_guard lock(mutex_);
    selected_ = std::move(magnification);
}

bool Microscope::selectMagnification(const std::wstring& name)
{
    std::lock_guard lock(mutex_);
    for (const auto& m : magnifications_) {
        if (m->name() == name) {
            selected_ = m;
            return true;
        }
    }
    return false;
}

void Microscope::addMagnification(std::shared_ptr<Configuration> magnification)
{
    std::lock_guard lock(mutex_);
    magnifications_.push_back(std::move(magnification));
}

void Microscope::removeMagnification(const std::wstring& name)
{
    std::lock_guard lock(mutex_);
    for (auto it = magnifications_.begin(); it != magnifications_.end(); ++it) {
        if ((*it)->name() == name) {
            // Erasing invalidates the iterator, so the method returns at once. If selected_ points
            // to the same object, it keeps it alive.
            magnifications_.erase(it);
            return;
        }
    }
}

} // namespace Dodadar
