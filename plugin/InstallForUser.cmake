# The plug-ins for one user: the bundles and presets in ~/.lv2 and ~/.vst3,
# where hosts look without being told, each bundle linked to one copy of the
# factory IR library in the user's data folder. The user's own IRs live
# apart (halvorn-cab writes them into own-IRs beside it) and are never
# touched here. Run by the build target halvorn_install_user_plugins.
set(home "$ENV{HOME}")
set(data "${home}/.local/share")
if("$ENV{XDG_DATA_HOME}" MATCHES "^/")
    set(data "$ENV{XDG_DATA_HOME}")
endif()
set(library "${data}/halvorn/IRs_Halvorn")

# Earlier versions imported into this copy: halvorn-cab moves such imports
# into the user's own IRs when it first looks (and lists them), so that the
# copy can hold factory files only.
if(IS_DIRECTORY "${library}")
    execute_process(COMMAND "${CAB}" list RESULT_VARIABLE listed)
    if(NOT listed EQUAL 0)
        message(FATAL_ERROR "halvorn-cab could not look at your own IRs; ${library} is left as it is")
    endif()
endif()
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/FactoryLibrary.cmake")
halvorn_copy_factory_library("${BUILD_LIBRARY}" "${library}")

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

message(STATUS "The plug-ins in ~/.lv2 and ~/.vst3 read the factory IR library ${library}, after your own IRs "
               "(halvorn-cab import writes them; halvorn-cab list shows where they are)")
