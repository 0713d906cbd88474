# Programs that link the plug-in's shared code (tests, tools, benchmarks) compile the
# JUCE headers with exactly the settings the plug-in was built with.
function(lumenfold_link_shared_code target)
    target_link_libraries(${target} PRIVATE TavoLumenfold)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:TavoLumenfold,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:TavoLumenfold,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE
        $<TARGET_PROPERTY:TavoLumenfold,COMPILE_OPTIONS>)
endfunction()
