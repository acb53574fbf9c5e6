# Fails when a source folder includes a folder on a floor above its own, or another folder on
# the same floor where folders on that floor must not know each other. Run by ctest:
#   cmake -DSOURCE_DIR=<repo>/src -P check_layers.cmake
#
# Floors, lowest first. A folder may include its own files and any folder on a lower floor.
# Folders named together on one floor ("a|b") are peers: they may not include each other.
set(floors
    "host/platform"
    "host"
    "app/data"
    "app/common"
    "app/audit"
    "app/access"
    "app/settings"
    "app/backup"
    "app/catalog"
    "app/ledger"
    "app/shifts"
    "app/payments"
    "app/sales"
    "app/expenses"
    "app/reports"
    "app/printing"
    "app/updates"
    "app/services"
    "app/ui/widgets"
    "app/ui/catalog|app/ui/expenses|app/ui/reports|app/ui/sales|app/ui/settings|app/ui/shifts|app/ui/users"
    "app/ui/shell"
)

# The floor index and folder of a path below src/ ("app/ui/sales/pos_screen.h"): the longest
# folder named on a floor that holds it.
function(kovira_floor_of path out_floor out_folder)
    set(best_floor -1)
    set(best_folder "")
    set(best_length 0)
    set(index 0)
    foreach(floor IN LISTS floors)
        string(REPLACE "|" ";" folders "${floor}")
        foreach(folder IN LISTS folders)
            string(LENGTH "${folder}/" length)
            string(SUBSTRING "${path}" 0 ${length} head)
            if(head STREQUAL "${folder}/" AND length GREATER best_length)
                set(best_floor ${index})
                set(best_folder "${folder}")
                set(best_length ${length})
            endif()
        endforeach()
        math(EXPR index "${index} + 1")
    endforeach()
    set(${out_floor} ${best_floor} PARENT_SCOPE)
    set(${out_folder} "${best_folder}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(faults "")
foreach(source IN LISTS sources)
    if(source STREQUAL "main.cpp")
        continue() # the executable wires every floor together
    endif()
    kovira_floor_of("${source}" floor folder)
    if(floor EQUAL -1)
        string(APPEND faults "\n  ${source}: its folder is on no floor (add it to check_layers.cmake)")
        continue()
    endif()
    file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" target "${line}")
        if(NOT EXISTS "${SOURCE_DIR}/${target}")
            continue() # generated headers and files beside the includer
        endif()
        kovira_floor_of("${target}" target_floor target_folder)
        if(target_folder STREQUAL folder)
            continue()
        endif()
        if(target_floor GREATER_EQUAL floor)
            string(APPEND faults "\n  ${source} includes ${target}")
        endif()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "These includes reach a folder on the same floor or above:${faults}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files keep to their floors")
