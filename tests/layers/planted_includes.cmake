# Runs the layer check (tests/check_layers.cmake) on small trees planted in
# WORK, one per case: each upward include must stop it with a message naming
# the file and the line, and a tree that only looks like one must pass.
#
#   cmake -DCHECKER=<check_layers.cmake> -DWORK=<scratch folder> -P planted_includes.cmake
cmake_minimum_required(VERSION 3.25)

# Each case: a name, the file planted, its text ("|" ends a line), "fail" or "pass".
set(cases
    "res_from_model|model/ParamFields.cpp|#include \"res/ResourceIds.h\"|fail"
    "ui_from_files|files/sub/Format.h|  #  include \"ui/MainDlg.h\"|fail"
    "toolkit_by_relative_path|model/Stepper.h|#include \"../toolkit/UpDown.h\"|fail"
    "res_by_path_from_this_folder|model/Steps.cpp|#include \"./res/ResourceIds.h\"|fail"
    "ui_by_path_through_model|files/Table.cpp|#include \"model/../ui/MainDlg.h\"|fail"
    "res_by_path_through_two_folders|explore/Axis.cpp|#include \"model/sub/../../res/Art.h\"|fail"
    "qt_from_explore|explore/Sweep.cpp|#include <QString>|fail"
    "graphs_from_explore|explore/Optimise.h|#include <graphs/GraphRender.h>|fail"
    "files_from_model|model/Results.cpp|#include \"files/ParamFile.h\"|fail"
    "only_mentions|model/Calc.cpp|#include \"model/CalcParams.h\"|// see res/ResourceIds.h|const char* s = \"#include <QString>\"|pass"
    "model_from_files_and_explore|files/ParamFile.cpp|#include \"model/CalcParams.h\"|pass"
    "model_from_i18n|i18n/Translate.cpp|#include \"model/CalcParams.h\"|fail"
    "i18n_from_model|model/Calc.cpp|#include \"i18n/Translate.h\"|pass"
    "model_by_path_through_dots|explore/Run.cpp|#include \"./model/../model/CalcParams.h\"|pass"
)

set(failures "")
foreach(entry IN LISTS cases)
    string(REPLACE "|" ";" fields "${entry}")
    list(POP_FRONT fields name path)
    list(POP_BACK fields expected)
    list(JOIN fields "\n" text)
    set(root ${WORK}/${name})
    file(REMOVE_RECURSE ${root})
    file(WRITE ${root}/${path} "${text}\n")
    # A clean neighbour in every folder: only the planted line may be named.
    foreach(folder model files explore)
        file(WRITE ${root}/${folder}/Clean.h "#pragma once\n#include <vector>\n")
    endforeach()
    execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${CHECKER}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(expected STREQUAL "fail")
        list(GET fields 0 line)
        string(STRIP "${line}" line)
        string(FIND "${err}" "${path}: ${line}" at)
        if(rc EQUAL 0 OR at EQUAL -1)
            string(APPEND failures "${name}: expected a refusal naming ${path}: ${line}; got rc ${rc}\n${err}\n")
        endif()
        string(FIND "${err}" "Clean.h" clean)
        if(NOT clean EQUAL -1)
            string(APPEND failures "${name}: a clean file was named\n${err}\n")
        endif()
    elseif(NOT rc EQUAL 0)
        string(APPEND failures "${name}: expected to pass; got rc ${rc}\n${err}\n")
    endif()
    file(REMOVE_RECURSE ${root})
endforeach()
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
