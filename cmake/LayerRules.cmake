# Which layers each layer may link, directly or through another: the architecture's table in a
# form the build checks (dodadar_check_layers in Layers.cmake). A new layer adds its row here.
set(DODADAR_MAY_USE_helper "")
set(DODADAR_MAY_USE_vcaplib "")
# Image types and the drawing vocabulary are small targets of their own, so image processing
# links neither the camera stack nor the drawing code.
set(DODADAR_MAY_USE_imagetypes "")
set(DODADAR_MAY_USE_gxtypes "")
set(DODADAR_MAY_USE_imagesource helper vcaplib imagetypes)
set(DODADAR_MAY_USE_filter helper imagetypes gxtypes)
set(DODADAR_MAY_USE_imageutil helper imagetypes gxtypes filter)
set(DODADAR_MAY_USE_gx helper gxtypes)
set(DODADAR_MAY_USE_liveview helper vcaplib imagetypes imagesource gxtypes filter imageutil gx)
# The model drives devices, filters and files; it never reaches the live view.
set(DODADAR_MAY_USE_model helper vcaplib imagetypes imagesource gxtypes filter imageutil gx)
# The plug-in interface (workspace base, plug-in base and context declarations): headless
# plug-in cores derive from it without linking the user interface.
set(DODADAR_MAY_USE_pluginapi helper vcaplib imagetypes imagesource gxtypes)
set(DODADAR_MAY_USE_panels ${DODADAR_MAY_USE_model} model pluginapi)
set(DODADAR_MAY_USE_ui ${DODADAR_MAY_USE_panels} panels liveview)
# Headless parts of the measurement plug-in: no Qt Widgets, no OpenGL, no user interface.
set(DODADAR_MAY_USE_measure_snap helper imagetypes gxtypes filter imageutil)
set(DODADAR_MAY_USE_measure_core helper vcaplib imagetypes imagesource gxtypes filter imageutil pluginapi)
# The plug-ins use everything below them.
set(DODADAR_MAY_USE_video ${DODADAR_MAY_USE_ui} ui)
set(DODADAR_MAY_USE_overlay ${DODADAR_MAY_USE_ui} ui)
set(DODADAR_MAY_USE_measure ${DODADAR_MAY_USE_ui} ui measure_core measure_snap)
set(DODADAR_MAY_USE_app ${DODADAR_MAY_USE_ui} ui measure_core measure_snap measure overlay video)

# Folders within one layer, checked by their includes (dodadar_check_folders in Layers.cmake).
# The overlay's host/ is what a script's interpreter runs under (the time limit, the work meter,
# the memory limit, the call record, the log): it serves library/ (the standard library as
# scripts have it) and api/ (the script functions), which know nothing of each other. The
# scripts are assembled from the three at the overlay's top, as a stand-alone interpreter sits
# above the libraries it opens.
set(DODADAR_FOLDERS_WITH_RULES plugins/overlay/host plugins/overlay/library plugins/overlay/api)
set(DODADAR_FOLDER_MAY_INCLUDE_plugins/overlay/host "")
set(DODADAR_FOLDER_MAY_INCLUDE_plugins/overlay/library plugins/overlay/host)
set(DODADAR_FOLDER_MAY_INCLUDE_plugins/overlay/api plugins/overlay/host)
# The check's own test breaks a row on purpose (tests/CMakeLists.txt): the configuration must fail.
if(DODADAR_FOLDER_CHECK_SELFTEST)
  set(DODADAR_FOLDER_MAY_INCLUDE_plugins/overlay/library "")
endif()
