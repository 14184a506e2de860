# Test files compiled each on its own, outside the batches of the unity build
# (DODADAR_UNITY_BUILD, cmake/Layers.cmake): each has a helper of the same name as one in a
# file of its program (a fixture, a constant, a small function in its anonymous namespace),
# and two such files cannot share a compiler run. A file that clashes after an edit can be
# added here, or its helper named for what it does.
set_source_files_properties(
  filter/vignetting_test.cpp
  filter/perspective_test.cpp
  filter/pipeline_threads_test.cpp
  filter/vignetting_concurrency_test.cpp
  helper/parameter_file_test.cpp
  helper/file_lock_test.cpp
  helper/files_test.cpp
  imagesource/oq_formats_test.cpp
  imagesource/oq_imagesource_test.cpp
  plugins/measure/measure_plugin_drawing_test.cpp
  plugins/overlay/script_finalizers_test.cpp
  plugins/overlay/overlay_plugin_test.cpp
  plugins/overlay/script_files_test.cpp
  ui/controller/window_settings_test.cpp
  ui/gl/language_window_test.cpp
  ui/gl/paused_camera_screen_test.cpp
  ui/gl/program_end_to_end_test.cpp
  plugins/video/recording_time_test.cpp
  durability/kill_during_save_test.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# Each includes Xlib last, whose macros (None, Bool, Status) would then come before the other's
# standard headers in one compiler run.
set_source_files_properties(
  sanitizer/gl/tsan_on_x_test.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
