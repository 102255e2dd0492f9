# The plug-in: VST3 everywhere, and LV2 too on Linux, where several hosts load only that format.
# The identity below is what hosts store in their projects: the codes, the LV2 URI and the version
# must not change, or hosts see a different plug-in. The version is the project's
# (CMakeLists.txt), the one place it is set: the bundle, the Windows version resource and the
# packages all take it from there.
set (TAMBRELLO_COMPANY_NAME "Tambrello")
set (TAMBRELLO_PLUGIN_NAME "TambrelloPlugin")

# The company has no web address to report (the VST3 factory's stays empty), but an LV2 plug-in is
# known by an absolute URI. Under the reserved top-level domain .invalid no one else can ever own
# the name, and nothing is meant to be fetched from it.
string (TOLOWER "${TAMBRELLO_COMPANY_NAME}" tambrelloCompanyHost)
set (TAMBRELLO_LV2_URI "https://${tambrelloCompanyHost}.invalid/plugins/${TAMBRELLO_PLUGIN_NAME}")

# JUCE writes an LV2 bundle's Turtle files by running the module it has just built, which a
# cross-built tree (arm64 on an amd64 machine) cannot: there the build makes VST3 only.
set (tambrelloFormats VST3)
if (CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING)
    list (APPEND tambrelloFormats LV2)
endif()

juce_add_plugin (TambrelloPlugin
    PRODUCT_NAME "${TAMBRELLO_PLUGIN_NAME}"
    PLUGIN_NAME "${TAMBRELLO_PLUGIN_NAME}"
    COMPANY_NAME "${TAMBRELLO_COMPANY_NAME}"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    PLUGIN_MANUFACTURER_CODE Tmbr
    PLUGIN_CODE Xh0q
    VERSION ${PROJECT_VERSION}
    FORMATS ${tambrelloFormats}
    LV2URI "${TAMBRELLO_LV2_URI}"
    VST3_CATEGORIES Fx External
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_compile_definitions (TambrelloPlugin PUBLIC
    # parameter IDs derived from the string IDs, not from indices
    JUCE_FORCE_USE_LEGACY_PARAM_IDS=0
    # Debian's JUCE defines the URI as the plug-in's bare name unless it is defined before JUCE's
    # generated settings are read, which the LV2URI setting alone is not.
    "JucePlugin_LV2URI=\"${TAMBRELLO_LV2_URI}\"")

target_link_libraries (TambrelloPlugin PRIVATE PluginCode)

# scripts/run-tests.sh finds the packages by the version this tree builds.
file (WRITE "${CMAKE_BINARY_DIR}/TambrelloPlugin-version.txt" "${PROJECT_VERSION}\n")

# Bundles built for the tests report every broken JUCE expectation on standard error, in optimised
# builds too, so that the conformance test can see a host's call trip one. A benchmark tree (seams
# without tests) leaves it out: the benchmark runs this code, and its figures are of the plain one.
if (TAMBRELLO_TEST_SEAMS AND TAMBRELLO_BUILD_TESTS)
    target_compile_definitions (TambrelloPlugin PRIVATE JUCE_LOG_ASSERTIONS=1)
endif()

# The tests and the benchmark link this archive and drive the message thread through JUCE's own
# dispatch loop (tests/support/MessagePump), which JUCE compiles only where modal loops are
# permitted. Nothing of the plug-in runs a modal loop, so the bundle behaves the same either way.
if (TAMBRELLO_TEST_SEAMS AND (TAMBRELLO_BUILD_TESTS OR TAMBRELLO_BUILD_BENCH) AND NOT WIN32)
    target_compile_definitions (TambrelloPlugin PRIVATE JUCE_MODAL_LOOPS_PERMITTED=1)
endif()

# JUCE's VST3 wrapper and Windows windowing are compiled from patched copies (docs/design.md, "Framework patches").
include (${CMAKE_CURRENT_LIST_DIR}/JucePatches.cmake)

# Link-time optimisation only for release builds of the shipped plug-in: every relink with it
# takes minutes on a small machine, so test trees stay without it.
option (TAMBRELLO_LTO "Link-time optimisation for the plug-in" OFF)
if (TAMBRELLO_LTO)
    target_link_libraries (TambrelloPlugin PRIVATE juce::juce_recommended_lto_flags)
endif()

# The bundle the tests load: where this tree's lands, unless -DTAMBRELLO_VST3_BUNDLE=PATH points
# them at another (a packaged one, or a test-seam build of another tree).
if (NOT TAMBRELLO_VST3_BUNDLE)
    set (TAMBRELLO_VST3_BUNDLE "${CMAKE_BINARY_DIR}/TambrelloPlugin_artefacts/$<CONFIG>/VST3/TambrelloPlugin.vst3")
endif()

# The LV2 bundle the tests load, likewise (-DTAMBRELLO_LV2_BUNDLE=PATH for another); Linux only.
if (NOT TAMBRELLO_LV2_BUNDLE AND TARGET TambrelloPlugin_LV2)
    set (TAMBRELLO_LV2_BUNDLE "${CMAKE_BINARY_DIR}/TambrelloPlugin_artefacts/$<CONFIG>/LV2/TambrelloPlugin.lv2")
endif()
