# kovira_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [GUI] [TIMEOUT <s>] [LABEL <label>])
# One executable per area, registered with CTest. GUI tests get the offscreen platform here,
# never in the test itself.
function(kovira_add_test)
    cmake_parse_arguments(T "GUI" "NAME;TIMEOUT;LABEL" "SOURCES;LIBS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE kovira::common Qt6::Test kovira_test_support ${T_LIBS})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set(env "LC_ALL=C.UTF-8" "LANG=C.UTF-8" "TZ=Africa/Nairobi")
    if(T_GUI)
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
        set(label gui)
    else()
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
        set(label unit)
    endif()
    if(T_LABEL)
        set(label ${T_LABEL})
    endif()
    # The sanitizer build runs the core's own tests (the Windows ones are another compiler's).
    if(NOT T_GUI AND NOT T_LABEL STREQUAL "windows")
        set_property(GLOBAL APPEND PROPERTY KOVIRA_CORE_TESTS ${T_NAME})
    endif()
    set_tests_properties(${T_NAME} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        LABELS ${label}
        ENVIRONMENT "${env}")
endfunction()
