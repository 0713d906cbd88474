# JUCE 7.0.5's VST3 client copies each input bus's channel mapping, which holds a std::vector,
# on every process call: every audio block allocates and frees on the audio thread. The
# plug-in compiles a copy of that header in which the mapping is taken by reference. A JUCE
# whose header reads otherwise is used unchanged (the validation program then reports any
# allocation it still makes).
function(lumenfold_fix_juce_vst3_client target)
    set(header "juce_audio_processors/format_types/juce_VST3Common.h")
    set(original "${JUCE_MODULES_DIR}/${header}")
    set(copy_root "${CMAKE_BINARY_DIR}/juce-fixes")

    if(NOT EXISTS "${original}")
        message(STATUS "VST3 client fix: ${original} not found, nothing to fix")
        return()
    endif()

    file(READ "${original}" content)
    set(per_block_copy "const auto mapping = map[busIndex];")
    string(FIND "${content}" "${per_block_copy}" position)
    if(position EQUAL -1)
        message(STATUS "VST3 client fix: this JUCE does not copy the channel mapping per block, header used unchanged")
        return()
    endif()

    string(REPLACE "${per_block_copy}" "const auto& mapping = map[busIndex];" content "${content}")
    file(WRITE "${copy_root}/${header}.new" "${content}")
    # Rewritten only when it changes, so that configuring again does not rebuild the wrapper.
    configure_file("${copy_root}/${header}.new" "${copy_root}/${header}" COPYONLY)
    file(REMOVE "${copy_root}/${header}.new")

    # Searched before JUCE's own modules folder by the plug-in and its format wrappers.
    target_include_directories(${target} BEFORE PUBLIC "${copy_root}")
    message(STATUS "VST3 client fix: channel mapping taken by reference (${copy_root}/${header})")
endfunction()
