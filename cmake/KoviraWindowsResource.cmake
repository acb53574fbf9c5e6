# kovira_windows_resource(<out-var>): writes the executable's version resource (file and product
# version from the project's version, the application icon) and answers its path. Used by the
# program on Windows and by the Windows platform tests, so both carry the same resource.
function(kovira_windows_resource out)
    set(KOVIRA_ICON_FILE "${KOVIRA_SOURCE_ROOT}/src/app/ui/icons/kovira.ico")
    set(rc "${CMAKE_CURRENT_BINARY_DIR}/generated/kovira-pos.rc")
    configure_file("${KOVIRA_SOURCE_ROOT}/src/kovira-pos.rc.in" "${rc}" @ONLY)
    set(${out} "${rc}" PARENT_SCOPE)
endfunction()
