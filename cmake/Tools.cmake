# Our stand-ins for the platforms around the plug-in: the headless host (a DAW) and the receiver
# (the Tambrello desktop application). Neither links PluginCode: the host loads the built bundle as
# a DAW does, and the receiver decodes the wire format on its own.
# Their build folders keep the short names (build/<tree>/host, build/<tree>/receiver) that the
# tests, scripts and package checks look in.
add_subdirectory (tools/receiver receiver)
add_subdirectory (tools/host host)

option (TAMBRELLO_BUILD_IMAGE_GENERATOR "Build the program that draws the editor's images" OFF)
if (TAMBRELLO_BUILD_IMAGE_GENERATOR)
    add_subdirectory (tools/image-generator image-generator)
endif()
