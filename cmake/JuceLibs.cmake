# JUCE module sources are compiled once, into two static libraries:
#   vtl_juce_base  the non-GUI modules, used by the engine library
#   vtl_juce_gui   GUI, processor, device and utility modules, used by plugin/ and ui/
# Every program links these; no other target compiles module sources.

set(VTL_JUCE_DEFS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1)

set(VTL_JUCE_BASE_MODULES juce_core juce_events juce_data_structures juce_audio_basics juce_audio_formats)
set(VTL_JUCE_GUI_MODULES juce_graphics juce_gui_basics juce_gui_extra juce_audio_processors
    juce_audio_devices juce_audio_utils)
set(VTL_JUCE_ALL_MODULES ${VTL_JUCE_BASE_MODULES} ${VTL_JUCE_GUI_MODULES})

# Adds the sources and usage requirements of the given modules to a static
# library, without the sources of the modules they depend on.
function(vtl_juce_library name)
    add_library(${name} STATIC)
    foreach(module IN LISTS ARGN)
        get_target_property(sources ${module} INTERFACE_JUCE_MODULE_SOURCES)
        target_sources(${name} PRIVATE ${sources})
        target_compile_definitions(${name} PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
        foreach(prop INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS)
            get_target_property(values ${module} ${prop})
            if(values)
                string(REPLACE "INTERFACE_" "" kind ${prop})
                if(kind STREQUAL "INCLUDE_DIRECTORIES")
                    target_include_directories(${name} SYSTEM PUBLIC ${values})
                elseif(kind STREQUAL "COMPILE_DEFINITIONS")
                    target_compile_definitions(${name} PUBLIC ${values})
                else()
                    target_compile_options(${name} PUBLIC ${values})
                endif()
            endif()
        endforeach()
        get_target_property(libs ${module} INTERFACE_LINK_LIBRARIES)
        foreach(lib IN LISTS libs)
            string(REGEX REPLACE "^juce::" "" bare "${lib}")
            if(NOT bare IN_LIST VTL_JUCE_ALL_MODULES AND NOT lib STREQUAL "")
                target_link_libraries(${name} PUBLIC ${lib})
            endif()
        endforeach()
    endforeach()
    target_compile_definitions(${name} PUBLIC ${VTL_JUCE_DEFS})
    # Private: their -O3 would come after a consumer's own optimisation level.
    target_link_libraries(${name} PRIVATE juce::juce_recommended_config_flags)
    target_compile_features(${name} PUBLIC cxx_std_20)
    set_target_properties(${name} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()

vtl_juce_library(vtl_juce_base ${VTL_JUCE_BASE_MODULES})
target_link_libraries(vtl_juce_base PUBLIC PkgConfig::VTL_MEDIA Threads::Threads ${CMAKE_DL_LIBS})

vtl_juce_library(vtl_juce_gui ${VTL_JUCE_GUI_MODULES})
target_link_libraries(vtl_juce_gui PUBLIC vtl_juce_base)
