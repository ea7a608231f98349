# The folders' dependencies run one way: fails when a source of the core
# includes a header of a folder above it, or Qt.  Run at configure time by the
# top CMakeLists.txt (a violation stops the configure) and, on planted trees,
# by the test layer_check_refuses_upward_includes.
#
#   cmake -DROOT=<source tree> -P check_layers.cmake
#
# A folder may include its own headers, those of the folders it depends on and
# the system's; the folders below are checked with their subfolders.
if(CMAKE_SCRIPT_MODE_FILE)
    cmake_minimum_required(VERSION 3.25)
endif()
set(_layers_above_core files explore graphs res toolkit ui cli python web)
set(_layers_rule_i18n model ${_layers_above_core})
set(_layers_rule_model ${_layers_above_core})
set(_layers_rule_files explore graphs res toolkit ui cli python web)
set(_layers_rule_explore files graphs res toolkit ui cli python web)

set(_layers_bad "")
foreach(_layers_folder i18n model files explore)
    file(GLOB_RECURSE _layers_sources
        ${ROOT}/${_layers_folder}/*.h ${ROOT}/${_layers_folder}/*.hpp
        ${ROOT}/${_layers_folder}/*.cpp ${ROOT}/${_layers_folder}/*.cc)
    list(SORT _layers_sources)
    list(JOIN _layers_rule_${_layers_folder} "|" _layers_forbidden)
    # "res/…", "../ui/…", "./res/…", "model/sub/../../ui/…", <toolkit/…>, and
    # every Qt header (<QString>, <QtCore/…>): a path may reach the folder
    # through "." and "..", which the compiler resolves before it looks.
    set(_layers_regex
        "^[ \t]*#[ \t]*include[ \t]*([<\"](\\./)*((\\./|[^/\">]+/)*\\.\\./)*(${_layers_forbidden})/|<Q)")
    foreach(_layers_file ${_layers_sources})
        file(STRINGS ${_layers_file} _layers_hits REGEX "${_layers_regex}")
        foreach(_layers_hit ${_layers_hits})
            string(STRIP "${_layers_hit}" _layers_hit)
            file(RELATIVE_PATH _layers_name ${ROOT} ${_layers_file})
            string(APPEND _layers_bad "  ${_layers_name}: ${_layers_hit}\n")
        endforeach()
    endforeach()
endforeach()
if(_layers_bad)
    message(FATAL_ERROR
        "i18n/, model/, files/ and explore/ include only themselves, the folders below them "
        "(model: i18n; explore and files: model and i18n) and the system's headers; not res/, "
        "toolkit/, ui/, graphs/, the front ends or Qt:\n${_layers_bad}")
endif()
message(STATUS "Layers: i18n/, model/, files/ and explore/ include nothing from the folders above them")
