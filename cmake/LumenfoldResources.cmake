# Embedded resource blobs.
#
# The network weights are generated into the build tree by the generator in tools/
# (lumenfold-datagen weights) and placed into the program by the assembler's .incbin, which
# keeps a clean build fast: no source file of megabytes is compiled. The generator is
# deterministic, so every build embeds the same bytes (tests/unit checks this).
# The assembler file is ELF/GNU syntax (GCC or Clang on Linux).
function(lumenfold_embed_resources target)
    set(dir "${CMAKE_BINARY_DIR}/resources")
    set(LUMENFOLD_CORE_WEIGHTS "${dir}/core_weights.bin")
    set(LUMENFOLD_MORVIN_WEIGHTS "${dir}/morvin_weights.bin")
    set(LUMENFOLD_NET512_WEIGHTS "${dir}/net512_weights.bin")
    set(blobs "${LUMENFOLD_CORE_WEIGHTS}" "${LUMENFOLD_MORVIN_WEIGHTS}" "${LUMENFOLD_NET512_WEIGHTS}")

    file(MAKE_DIRECTORY "${dir}")
    add_custom_command(
        OUTPUT ${blobs}
        COMMAND LumenfoldDataGen weights "${dir}"
        DEPENDS LumenfoldDataGen
        COMMENT "Generating the neutral network weights"
        VERBATIM)

    # The clean engine's eight tables, enciphered into "OLF1" containers (entries 6 to 13).
    set(LUMENFOLD_ENGINE_TABLES runtime0 runtime1 active frequencyBaseDoubles qBaseDoubles
                                frequencyBaseFloats pattern16 activationLut)
    set(tables "")
    foreach(table ${LUMENFOLD_ENGINE_TABLES})
        set(LUMENFOLD_TABLE_${table} "${dir}/${table}.olf1")
        list(APPEND tables "${dir}/${table}.olf1")
    endforeach()
    add_custom_command(
        OUTPUT ${tables}
        COMMAND LumenfoldDataGen tables "${dir}"
        DEPENDS LumenfoldDataGen
        COMMENT "Generating the clean engine's tables"
        VERBATIM)
    list(APPEND blobs ${tables})

    add_custom_target(LumenfoldGeneratedResources DEPENDS ${blobs})

    set(assembly "${dir}/EmbeddedBlobs.S")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/EmbeddedBlobs.S.in" "${assembly}" @ONLY)
    set_source_files_properties("${assembly}" PROPERTIES OBJECT_DEPENDS "${blobs}")
    target_sources(${target} PRIVATE "${assembly}")
    add_dependencies(${target} LumenfoldGeneratedResources)

    # Where the build keeps the generated blobs (the reproducibility test compares with them).
    set(LUMENFOLD_GENERATED_RESOURCES_DIR "${dir}" CACHE INTERNAL "")
endfunction()
