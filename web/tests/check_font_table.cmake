# The checked-in graph font table equals what the font tool measures now:
# the page places its texts by it, so a change of the desktop's font must
# reach the page (regenerate with: web_font_table > web/graph-font.json).
execute_process(COMMAND ${TOOL} OUTPUT_VARIABLE measured RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the font tool failed: ${rc}")
endif()
file(READ ${TABLE} stored)
if(NOT measured STREQUAL stored)
    message(FATAL_ERROR "web/graph-font.json differs from the measured font:\n${measured}")
endif()
