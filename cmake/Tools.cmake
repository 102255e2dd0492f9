# Our stand-ins for the platforms around the plug-in: the headless host (a DAW) and the receiver
# (the Tambrello desktop application). Neither links PluginCode: the host loads the built bundle as
# a DAW does, and the receiver decodes the wire format on its own.
if (EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/receiver/CMakeLists.txt)
    add_subdirectory (receiver)
endif()

if (EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/host/CMakeLists.txt)
    add_subdirectory (host)
endif()

option (TAMBRELLO_BUILD_IMAGE_GENERATOR "Build the program that draws the editor's images" OFF)
if (TAMBRELLO_BUILD_IMAGE_GENERATOR)
    add_subdirectory (resources/generator)
endif()
