# Settings of the project's own libraries below the plug-in (the platform layer, the clean engine,
# the table reader): the optimisation and warning flags the plug-in's own code is built with,
# and symbols kept inside the binary that links them. JUCE's flag sets carry compile options
# only, no JUCE code or headers.
function(lumenfold_library_settings target)
    target_link_libraries(${target} PRIVATE juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
