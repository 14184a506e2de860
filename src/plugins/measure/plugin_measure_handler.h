#pragma once

// How the measurement plug-in's buttons and docks reach it: the main window keeps its buttons
// and docks longer than the plug-ins live, and no exception may leave an event of the window.
// What they change (tool, appearance, microscope, calibration, objects) shows in the live views,
// which are asked for a paint afterwards.

#include "plugins/measure/plugin_measure.h"

#include <spdlog/spdlog.h>

#include <exception>

namespace app {

template <typename... Args, typename Body>
std::function<void(IViewBase*, Args...)> PluginMeasure::handler(const char* operation, Body body)
{
    return [weak = std::weak_ptr<Alive>(alive_), operation, body](IViewBase* sender, Args... arguments) {
        const auto alive = weak.lock();
        if (!alive || !alive->plugin)
            return;
        try {
            body(*alive->plugin, sender, arguments...);
        } catch (const std::exception& e) {
            spdlog::error("{}: {}", operation, e.what());
        }
        try {
            alive->plugin->repaintViews();
        } catch (const std::exception& e) {
            spdlog::error("{}: {}", operation, e.what());
        }
    };
}

} // namespace app
