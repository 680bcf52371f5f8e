# pack_show.cmake -- the one step that puts the stored show's resource block behind a program's code
#
# velmora_pack_show(OUTPUT CODE CODE_DEPENDS): packs CODE (made by
# CODE_DEPENDS) with data/'s block into OUTPUT, with VELMORA_PACK (the
# velmora-pack target, or the native build's velmora-pack for the DOS build).
set(VELMORA_DATA ${CMAKE_SOURCE_DIR}/data)
function(velmora_pack_show output code code_depends)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${VELMORA_PACK} --quiet --code ${code}
            --picture ${VELMORA_DATA}/picture.gif --verbatim
            --message ${VELMORA_DATA}/message.txt
            --font ${VELMORA_DATA}/font.txt
            --colours ${VELMORA_DATA}/colours.txt
            -o ${output}
    DEPENDS ${code_depends} ${VELMORA_PACK}
            ${VELMORA_DATA}/picture.gif ${VELMORA_DATA}/message.txt
            ${VELMORA_DATA}/font.txt ${VELMORA_DATA}/colours.txt
    COMMENT "Appending the resource block to ${output}"
    VERBATIM)
endfunction()
