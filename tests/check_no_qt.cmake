# Fails when a source of the Qt-free folders includes a Qt header.
set(bad "")
file(GLOB sources
    ${ROOT}/i18n/*.h ${ROOT}/i18n/*.cpp
    ${ROOT}/model/*.h ${ROOT}/model/*.cpp
    ${ROOT}/files/*.h ${ROOT}/files/*.cpp
    ${ROOT}/explore/*.h ${ROOT}/explore/*.cpp
    ${ROOT}/graphs/*.h ${ROOT}/graphs/*.cpp
    ${ROOT}/res/*.h ${ROOT}/res/*.cpp)
# The program's images are drawn with QPainter; the rest of res/ is plain data.
list(FILTER sources EXCLUDE REGEX "/res/Art\\.(h|cpp)$")
foreach(f ${sources})
    file(STRINGS ${f} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]Q")
    if(hits)
        list(APPEND bad "${f}: ${hits}")
    endif()
endforeach()
if(bad)
    message(FATAL_ERROR "Qt included where the code must stay plain C++:\n${bad}")
endif()
message(STATUS "no Qt includes in ${ROOT}/model, files, explore, graphs, res (but its art)")
