# Runs the weight generator into an empty folder and compares every blob with the one the
# build generated and embedded.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND "${GENERATOR}" weights "${WORK_DIR}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "generator failed: ${result}")
endif()
foreach(blob core_weights.bin morvin_weights.bin net512_weights.bin)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK_DIR}/${blob}" "${REFERENCE_DIR}/${blob}"
                    RESULT_VARIABLE different)
    if(NOT different EQUAL 0)
        message(FATAL_ERROR "${blob} differs from the embedded one")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
