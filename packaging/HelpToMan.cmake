# Makes the manual page of the batch program from its --help text, in the
# language LANG (ru, the default page, or en).
# cmake -DPROGRAM=path/to/klystron-batch -DOUTPUT=klystron-batch.1 [-DLANG=en] -P HelpToMan.cmake
#
# The help's first line is the synopsis, its second the one-line description;
# "  --option ARG    text" lines become tagged paragraphs (deeper-indented
# lines continue them), unindented lines ending in ":" sub-headings, other
# unindented lines paragraphs (until an empty line, another kind of line, or
# the end of a sentence at the end of a line).
cmake_minimum_required(VERSION 3.25)
if(NOT LANG)
    set(LANG ru)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
                        KLYSTRON_LANG=${LANG} ${PROGRAM} --help
                OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR help STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()
execute_process(COMMAND ${PROGRAM} --version OUTPUT_VARIABLE version
                OUTPUT_STRIP_TRAILING_WHITESPACE)

# Text to roff: backslashes doubled, hyphens as minus signs, and a line that
# would start with a control character guarded.
function(roff out text)
    string(REPLACE "@SEMICOLON@" ";" text "${text}")
    string(REPLACE "@OPEN@" "[" text "${text}")
    string(REPLACE "@CLOSE@" "]" text "${text}")
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    if(text MATCHES "^[.']")
        set(text "\\&${text}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Characters that CMake's lists treat specially, kept out of the way until roff().
string(REPLACE ";" "@SEMICOLON@" help "${help}")
string(REPLACE "[" "@OPEN@" help "${help}")
string(REPLACE "]" "@CLOSE@" help "${help}")
string(REPLACE "\n" ";" lines "${help}")
list(POP_FRONT lines usage description)
# "Usage: klystron-batch ARGS" in the program's language: the words after the name.
set(usage_args "")
if(usage MATCHES "^[^ ]+ +[^ ]+ +(.*)$")
    roff(usage_args "${CMAKE_MATCH_1}")
endif()
roff(description "${description}")

set(page ".TH KLYSTRON\\-BATCH 1 \"\" \"${version}\" \"\"\n")
# The page's own three headings, in the help's language.
if(LANG STREQUAL "en")
    set(headings NAME SYNOPSIS OPTIONS)
else()
    set(headings ИМЯ ОБЗОР ПАРАМЕТРЫ)
endif()
list(GET headings 0 name_heading)
list(GET headings 1 synopsis_heading)
list(GET headings 2 options_heading)
string(APPEND page ".SH ${name_heading}\nklystron\\-batch \\- ${description}\n")
string(APPEND page ".SH ${synopsis_heading}\n.B klystron\\-batch\n${usage_args}\n")
string(APPEND page ".SH ${options_heading}\n")
set(in_paragraph FALSE)  # the previous line was plain text: this one continues it
foreach(line IN LISTS lines)
    set(plain FALSE)
    if(line STREQUAL "")
        set(in_paragraph FALSE)
        continue()
    elseif(line MATCHES "^    +([^ ].*)$")
        roff(text "${CMAKE_MATCH_1}")
        string(APPEND page "${text}\n")
    elseif(line MATCHES "^  ([^ ]+( [^ ]+)*)(  +(.*))?$")
        roff(tag "${CMAKE_MATCH_1}")
        roff(text "${CMAKE_MATCH_4}")
        string(APPEND page ".TP\n\\fB${tag}\\fR\n")
        if(NOT text STREQUAL "")
            string(APPEND page "${text}\n")
        endif()
    elseif(line MATCHES "^(.*):$")
        roff(text "${CMAKE_MATCH_1}")
        string(APPEND page ".SS ${text}\n")
    else()
        roff(text "${line}")
        # A line after one that ends a sentence starts a paragraph of its own.
        if(NOT in_paragraph OR sentence_ended)
            string(APPEND page ".PP\n")
        endif()
        string(APPEND page "${text}\n")
        set(plain TRUE)
        string(REGEX MATCH "\\.$" sentence_ended "${line}")
    endif()
    set(in_paragraph ${plain})
endforeach()
file(WRITE ${OUTPUT} "${page}")
