# The plug-ins for one user: the bundles and presets in ~/.lv2 and ~/.vst3,
# where hosts look without being told, each bundle linked to one IR library
# in ~/.local/share/halvorn, which halvorn-cab --library imports into.
# Run by the build target halvorn_install_user_plugins.
set(home "$ENV{HOME}")
set(library "${home}/.local/share/halvorn/IRs_Halvorn")

# The factory files the library does not hold yet. A file already there is
# kept: an IR of the user's own in a slot, and its backups, are never lost.
file(GLOB_RECURSE factoryFiles RELATIVE "${BUILD_LIBRARY}" "${BUILD_LIBRARY}/*.wav")
set(added 0)
foreach(name IN LISTS factoryFiles)
    if(NOT EXISTS "${library}/${name}")
        get_filename_component(folder "${library}/${name}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${BUILD_LIBRARY}/${name}" "${library}/${name}")
        math(EXPR added "${added} + 1")
    endif()
endforeach()

get_filename_component(lv2Name "${LV2_BUNDLE}" NAME)
get_filename_component(vst3Name "${VST3_BUNDLE}" NAME)
get_filename_component(lv2PresetsName "${LV2_PRESETS_BUNDLE}" NAME)
get_filename_component(vst3PresetsName "${VST3_PRESETS_DIR}" NAME)
set(vst3Presets "${home}/.vst3/presets/${MANUFACTURER}")
file(REMOVE_RECURSE "${home}/.lv2/${lv2Name}" "${home}/.vst3/${vst3Name}" "${home}/.lv2/${lv2PresetsName}"
     "${vst3Presets}/${vst3PresetsName}")
file(MAKE_DIRECTORY "${home}/.lv2" "${home}/.vst3" "${vst3Presets}")
file(COPY "${LV2_BUNDLE}" DESTINATION "${home}/.lv2" PATTERN "IRs_Halvorn" EXCLUDE)
file(COPY "${VST3_BUNDLE}" DESTINATION "${home}/.vst3" PATTERN "IRs_Halvorn" EXCLUDE)
file(COPY "${LV2_PRESETS_BUNDLE}" DESTINATION "${home}/.lv2")
file(COPY "${VST3_PRESETS_DIR}" DESTINATION "${vst3Presets}")
file(CREATE_LINK "${library}" "${home}/.lv2/${lv2Name}/IRs_Halvorn" SYMBOLIC)
file(CREATE_LINK "${library}" "${home}/.vst3/${vst3Name}/Contents/${ARCH_DIR}/IRs_Halvorn" SYMBOLIC)

message(STATUS "The plug-ins in ~/.lv2 and ~/.vst3 read the IR library ${library} (${added} factory files added); "
               "your own IRs go there with: halvorn-cab import ... --library ${library}")
