# The editor's embedded pictures and typefaces (resource entries 14 to 19).
#
# The pictures are drawn by the image generator in tools/ (lumenfold-imagegen) into the build
# tree's resources folder. The typefaces are dependencies, never copied into the repository:
# JetBrains Mono Regular from Debian's fonts-jetbrains-mono and Geist Regular from the npm
# package geist, which scripts/install-deps.sh fetches into the dependency cache. Their
# licence notices are shipped beside the built plug-in and the standalone program.
set(LUMENFOLD_DEPS_CACHE "$ENV{LUMENFOLD_DEPS_CACHE}")
if(LUMENFOLD_DEPS_CACHE STREQUAL "")
    set(LUMENFOLD_DEPS_CACHE "$ENV{HOME}/.cache/lumenfold-deps")
endif()
set(LUMENFOLD_MONO_FONT "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf"
    CACHE FILEPATH "JetBrains Mono Regular (Debian fonts-jetbrains-mono)")
set(LUMENFOLD_MONO_FONT_LICENCE "/usr/share/doc/fonts-jetbrains-mono/copyright"
    CACHE FILEPATH "Licence notice of JetBrains Mono")
set(LUMENFOLD_UI_FONT "${LUMENFOLD_DEPS_CACHE}/geist-1.7.2/Geist-Regular.ttf"
    CACHE FILEPATH "Geist Regular (npm geist 1.7.2)")
set(LUMENFOLD_UI_FONT_LICENCE "${LUMENFOLD_DEPS_CACHE}/geist-1.7.2/LICENSE.txt"
    CACHE FILEPATH "Licence notice of Geist")

foreach(file LUMENFOLD_MONO_FONT LUMENFOLD_MONO_FONT_LICENCE LUMENFOLD_UI_FONT LUMENFOLD_UI_FONT_LICENCE)
    if(NOT EXISTS "${${file}}")
        message(FATAL_ERROR "The editor's typeface file ${${file}} (${file}) is missing: "
                            "run scripts/install-deps.sh, or set ${file} to the file.")
    endif()
endforeach()

function(lumenfold_embed_editor_resources target)
    set(dir "${CMAKE_BINARY_DIR}/resources/editor")
    set(LUMENFOLD_KNOB_LOGO "${dir}/knob_logo.png")
    set(LUMENFOLD_CLEAN_KNOB_LOGO "${dir}/clean_knob_logo.png")
    set(LUMENFOLD_EMBLEM "${dir}/emblem.png")
    set(LUMENFOLD_HEADER_LOGO "${dir}/header_logo.png")
    set(pictures "${LUMENFOLD_KNOB_LOGO}" "${LUMENFOLD_CLEAN_KNOB_LOGO}" "${LUMENFOLD_EMBLEM}" "${LUMENFOLD_HEADER_LOGO}")

    file(MAKE_DIRECTORY "${dir}")
    add_custom_command(
        OUTPUT ${pictures}
        COMMAND LumenfoldImageGen "${dir}"
        DEPENDS LumenfoldImageGen
        COMMENT "Drawing the editor's pictures"
        VERBATIM)
    add_custom_target(LumenfoldEditorPictures DEPENDS ${pictures})

    set(assembly "${dir}/EditorBlobs.S")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/EditorBlobs.S.in" "${assembly}" @ONLY)
    set_source_files_properties("${assembly}" PROPERTIES
        OBJECT_DEPENDS "${pictures};${LUMENFOLD_UI_FONT};${LUMENFOLD_MONO_FONT}")
    target_sources(${target} PRIVATE "${assembly}")
    add_dependencies(${target} LumenfoldEditorPictures)

    set(LUMENFOLD_EDITOR_PICTURES_DIR "${dir}" CACHE INTERNAL "")
endfunction()

# Copies the typefaces' licence notices into the folder `destination` after `target` is built.
function(lumenfold_ship_font_licences target destination)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${destination}"
        COMMAND "${CMAKE_COMMAND}" -E copy "${LUMENFOLD_MONO_FONT_LICENCE}" "${destination}/JetBrainsMono-LICENSE.txt"
        COMMAND "${CMAKE_COMMAND}" -E copy "${LUMENFOLD_UI_FONT_LICENCE}" "${destination}/Geist-LICENSE.txt"
        VERBATIM)
endfunction()
