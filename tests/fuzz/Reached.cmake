# What the fuzz tree compiles of the layers above the readers. Every library of that tree is
# built with clang, the sanitizers and the fuzzer's coverage, so a file compiled there and
# linked into no target is the costliest part of the build for nothing: the main window's
# widgets and docks, the measurement plug-in and the program's start-up are reached by no
# target. For each layer named here, dodadar_layer() (cmake/Layers.cmake) compiles only the
# listed files of its folder; a layer with none holds only headers and passes its links on.
# The layers not named here are built whole.
#
# A target that comes to call another file of these layers fails to link with an undefined
# reference: add that file here.

# The window settings file, the placement rules it is read with and their shared helpers.
set(DODADAR_FUZZ_REACHED_ui controller/window_settings.cpp controller/window_placement.cpp
  controller/controller_support.cpp)
set(DODADAR_FUZZ_REACHED_panels "")
set(DODADAR_FUZZ_REACHED_measure "")
set(DODADAR_FUZZ_REACHED_measure_snap "")
# The program's command line.
set(DODADAR_FUZZ_REACHED_app command_line.cpp)
