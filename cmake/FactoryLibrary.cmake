# The factory IR library is what halvorn-irgen wrote, and nothing else: a
# manifest of each file's hash is written beside the files when they are
# made, and an install or a package takes only the files it lists, as they
# were made. An import into the build's library (halvorn-cab --library) is
# never shipped as a factory IR.
#
# As a script: cmake -DMODE=manifest -DLIBRARY=<IRs_Halvorn> -P FactoryLibrary.cmake
# Included: halvorn_copy_factory_library(<IRs_Halvorn> <destination>)

set(HALVORN_FACTORY_MANIFEST ".factory-manifest")

function(halvorn_write_factory_manifest library)
    file(GLOB_RECURSE files RELATIVE "${library}" "${library}/*.wav")
    list(SORT files)
    set(lines "")
    foreach(name IN LISTS files)
        file(SHA256 "${library}/${name}" hash)
        string(APPEND lines "${hash} ${name}\n")
    endforeach()
    file(WRITE "${library}/${HALVORN_FACTORY_MANIFEST}" "${lines}")
endfunction()

# Copies every factory file, refusing one that is no longer as it was made;
# every other file in the library is left out, with a word.
function(halvorn_copy_factory_library library destination)
    set(manifest "${library}/${HALVORN_FACTORY_MANIFEST}")
    if(NOT EXISTS "${manifest}")
        message(FATAL_ERROR "${library} has no ${HALVORN_FACTORY_MANIFEST}: build the project again (halvorn-irgen writes it)")
    endif()
    file(STRINGS "${manifest}" entries)
    set(listed "")
    foreach(entry IN LISTS entries)
        string(REGEX MATCH "^([0-9a-f]+) (.+)$" matched "${entry}")
        set(hash "${CMAKE_MATCH_1}")
        set(name "${CMAKE_MATCH_2}")
        file(SHA256 "${library}/${name}" actual)
        if(NOT actual STREQUAL hash)
            message(FATAL_ERROR "${library}/${name} is not the factory file the build made (an import into the build's "
                                "library?): nothing of the user's may ship as a factory IR. Move it into your own IRs "
                                "(halvorn-cab import), delete ${library} and build again")
        endif()
        list(APPEND listed "${name}")
        get_filename_component(folder "${destination}/${name}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${library}/${name}" "${destination}/${name}")
    endforeach()

    file(GLOB_RECURSE present RELATIVE "${library}" "${library}/*")
    set(leftOut "")
    foreach(name IN LISTS present)
        list(FIND listed "${name}" index)
        if(index EQUAL -1 AND NOT name MATCHES "^\\.(halvorn-irgen\\.stamp|factory-manifest)$")
            list(APPEND leftOut "${name}")
        endif()
    endforeach()
    if(leftOut)
        list(JOIN leftOut ", " names)
        message(WARNING "left out of ${destination}, not factory files: ${names}")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND MODE STREQUAL "manifest")
    halvorn_write_factory_manifest("${LIBRARY}")
endif()
