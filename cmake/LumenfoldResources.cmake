# Embedded resource blobs.
#
# The program embeds the trained network weights committed under training/weights, placed by
# the assembler's .incbin, which keeps a clean build fast: no source file of megabytes is
# compiled. The generator in tools/ (lumenfold-datagen weights) still writes the neutral set
# into the build tree; it is deterministic (tests/unit checks this) and the tests load it
# where they need networks that pass the signal.
# The assembler file is ELF/GNU syntax (GCC or Clang on Linux).
function(lumenfold_embed_resources target)
    set(dir "${CMAKE_BINARY_DIR}/resources")
    set(blobs "${dir}/core_weights.bin" "${dir}/morvin_weights.bin" "${dir}/net512_weights.bin")

    # The program embeds the trained weights committed under training/weights (recipe, seed
    # and checksums in training/README.md). The neutral set is still generated into the build
    # tree: tests that need networks which pass the signal load it explicitly.
    set(trained "${PROJECT_SOURCE_DIR}/training/weights")
    set(LUMENFOLD_CORE_WEIGHTS "${trained}/core_weights.bin")
    set(LUMENFOLD_MORVIN_WEIGHTS "${trained}/morvin_weights.bin")
    set(LUMENFOLD_NET512_WEIGHTS "${trained}/net512_weights.bin")
    set(embedded "${LUMENFOLD_CORE_WEIGHTS}" "${LUMENFOLD_MORVIN_WEIGHTS}" "${LUMENFOLD_NET512_WEIGHTS}")

    file(MAKE_DIRECTORY "${dir}")
    add_custom_command(
        OUTPUT ${blobs}
        COMMAND LumenfoldDataGen weights "${dir}"
        DEPENDS LumenfoldDataGen
        COMMENT "Generating the neutral network weights"
        VERBATIM)

    # The clean engine's eight tables, enciphered into "OLF1" containers (entries 6 to 13); the
    # network tables are the trained payloads committed under training/weights.
    set(LUMENFOLD_ENGINE_TABLES runtime0 runtime1 active frequencyBaseDoubles qBaseDoubles
                                frequencyBaseFloats pattern16 activationLut)
    set(tables "")
    foreach(table ${LUMENFOLD_ENGINE_TABLES})
        set(LUMENFOLD_TABLE_${table} "${dir}/${table}.olf1")
        list(APPEND tables "${dir}/${table}.olf1")
    endforeach()
    add_custom_command(
        OUTPUT ${tables}
        COMMAND LumenfoldDataGen tables "${dir}" "${trained}"
        DEPENDS LumenfoldDataGen "${trained}/engine_runtime0.bin" "${trained}/engine_runtime1.bin" "${trained}/engine_active.bin"
        COMMENT "Generating the clean engine's tables"
        VERBATIM)
    list(APPEND blobs ${tables})

    add_custom_target(LumenfoldGeneratedResources DEPENDS ${blobs})

    set(assembly "${dir}/EmbeddedBlobs.S")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/EmbeddedBlobs.S.in" "${assembly}" @ONLY)
    # The assembler includes the blobs by name: it must run again whenever one of them changes
    # (the trained weights, or the table containers the generator writes anew).
    set_source_files_properties("${assembly}" PROPERTIES OBJECT_DEPENDS "${embedded};${tables}")
    target_sources(${target} PRIVATE "${assembly}")
    add_dependencies(${target} LumenfoldGeneratedResources)

    # Where the build keeps the generated blobs (the reproducibility test compares with them).
    set(LUMENFOLD_GENERATED_RESOURCES_DIR "${dir}" CACHE INTERNAL "")
    set(LUMENFOLD_TRAINED_WEIGHTS_DIR "${trained}" CACHE INTERNAL "")
endfunction()
