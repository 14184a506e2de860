# Files of the libraries compiled each on its own, outside the batches of the unity build
# (DODADAR_UNITY_BUILD, cmake/Layers.cmake); included by src/CMakeLists.txt. A file is here when
# it cannot share a compiler run with the other files of its library:
# - it has a helper of the same name as one in another file of its library (its anonymous
#   namespace);
# - it includes Qt's OpenGL headers, which must not come after GLEW's in one compiler run, nor
#   GLEW's after them;
# - it includes Xlib, whose macros (Status, Bool, None) rename what the other files declare;
# - it serves its library to the window's layer, whose classes it calls: in a batch, a program that
#   links the library alone (a fuzz target) would take it in with the batch and miss those classes.
# A file that clashes after an edit can be added here, or its helper named for what it does.
set_source_files_properties(
  app/display_loss.cpp
  filter/sobel_filter.cpp
  gx/opengl/gl_context.cpp
  gx/opengl/gl_offscreen_context.cpp
  plugins/measure/snap/line_segment_detector.cpp
  plugins/overlay/context_overlay_host.cpp
  plugins/video/main_view_avi_host.cpp
  plugins/video/video_encoder.cpp
  ui/panels/docks/qt_property_view.cpp
  ui/panels/docks/qt_sequence_timer_view.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
