# Runs the image generator into an empty folder and compares every picture with the one the
# build drew and embedded.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND "${GENERATOR}" "${WORK_DIR}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "image generator failed: ${result}")
endif()
foreach(picture knob_logo.png clean_knob_logo.png emblem.png header_logo.png)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK_DIR}/${picture}" "${REFERENCE_DIR}/${picture}"
                    RESULT_VARIABLE different)
    if(NOT different EQUAL 0)
        message(FATAL_ERROR "${picture} differs from the embedded one")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
