# Writes the Windows installer halvorn-<version>-win64-setup.exe: stages what
# it ships, then runs makensis on halvorn.nsi. The target
# halvorn_windows_installer of a Windows build runs it (packaging/windows/CMakeLists.txt):
#   cmake -DSOURCE_DIR=... -DLINUX_BUILD=... -DWINDOWS_BUILD=... -DSTAGE=... -DVERSION=...
#         -DSTRIP=... -DMAKENSIS=... -DOUTPUT=... -DDEPS=... -P BuildInstaller.cmake
#
# The IR library and the presets come from the Linux build of the same tree:
# the library is those very files (Windows writes the same ones, but
# symbolic links and the tools that write the presets do not run here), and
# only the files its manifest names ship, as on Linux.

foreach(variable SOURCE_DIR LINUX_BUILD WINDOWS_BUILD STAGE VERSION STRIP MAKENSIS OUTPUT)
    if(NOT ${variable})
        message(FATAL_ERROR "BuildInstaller.cmake needs -D${variable}=...")
    endif()
endforeach()

include("${SOURCE_DIR}/cmake/FactoryLibrary.cmake")

set(pluginName Dovedez_Halvorn)
set(manufacturer Dovedez)
set(programs Dovedez_Halvorn halvorn-render halvorn-cab halvorn-irgen)
set(linuxLibrary "${LINUX_BUILD}/bin/IRs_Halvorn")
set(linuxStates "${LINUX_BUILD}/bin/presets")
set(linuxVst3Presets "${LINUX_BUILD}/vst3-presets/${manufacturer}/${pluginName}")
foreach(needed "${linuxLibrary}/${HALVORN_FACTORY_MANIFEST}" "${linuxStates}" "${linuxVst3Presets}")
    if(NOT EXISTS "${needed}")
        message(FATAL_ERROR "${needed} is missing: the installer ships the Linux build's IR library and presets; "
                            "build them first (cmake --build ${LINUX_BUILD} --target halvorn_ir_library_data halvorn_presets)")
    endif()
endforeach()

file(REMOVE_RECURSE "${STAGE}")
set(programStage "${STAGE}/program")
set(vst3Stage "${STAGE}/vst3")
set(presetStage "${STAGE}/vst3-presets")
file(MAKE_DIRECTORY "${programStage}" "${vst3Stage}" "${presetStage}")

# A release carries no symbol tables: they would double the download.
function(copy_stripped source destination)
    get_filename_component(folder "${destination}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    execute_process(COMMAND "${STRIP}" --strip-unneeded -o "${destination}" "${source}" RESULT_VARIABLE stripped)
    if(NOT stripped EQUAL 0)
        message(FATAL_ERROR "cannot strip ${source}")
    endif()
endfunction()

foreach(program IN LISTS programs)
    copy_stripped("${WINDOWS_BUILD}/bin/${program}.exe" "${programStage}/${program}.exe")
endforeach()
# Only the binary: the tests put a copy of the library inside the build's bundle now and then.
set(vst3Binary "${pluginName}.vst3/Contents/x86_64-win/${pluginName}.vst3")
copy_stripped("${WINDOWS_BUILD}/vst3/${vst3Binary}" "${vst3Stage}/${vst3Binary}")

halvorn_copy_factory_library("${linuxLibrary}" "${programStage}/IRs_Halvorn")
# The application opens its factory states from "presets" beside itself.
file(GLOB states "${linuxStates}/*.state")
file(COPY ${states} DESTINATION "${programStage}/presets")
file(GLOB vst3Presets "${linuxVst3Presets}/*.vstpreset")
file(COPY ${vst3Presets} DESTINATION "${presetStage}")

# The licence notices of everything the binaries link statically, each as
# Debian ships it with the package built from the same source (the copyright
# file of the package the build machine has), so the notice travels with
# the code.
set(licences "${programStage}/Licences")
file(MAKE_DIRECTORY "${licences}")
file(COPY_FILE "${SOURCE_DIR}/LICENSE" "${programStage}/LICENSE.txt")
set(notices
    "FFTW 3|libfftw3-dev|fftw3"
    "libsamplerate|libsamplerate0|libsamplerate"
    "libpng|libpng16-16|libpng1.6"
    "libjpeg-turbo|libjpeg62-turbo|libjpeg-turbo"
    "zlib|libz-mingw-w64-dev|libz-mingw-w64"
    "JUCE (with the parts of the VST3 SDK its wrapper uses)|juce-modules-source|juce"
    "The MinGW-w64 runtime (winpthreads, the C runtime's static parts)|mingw-w64-x86-64-dev|mingw-w64"
    "The GCC runtime (libgcc and libstdc++, under the GCC Runtime Library Exception)|gcc-mingw-w64-base|gcc-mingw-w64")
set(builtFrom "")
if(DEPS AND EXISTS "${DEPS}/halvorn-deps.stamp")
    file(STRINGS "${DEPS}/halvorn-deps.stamp" builtFrom REGEX "\\.dsc$")
    list(JOIN builtFrom ", " builtFrom)
endif()
set(index "The notices of the code Halvorn's Windows binaries contain, linked statically.
Each file is the copyright file Debian ships with the package named, as
the machine that built this installer had it; the libraries themselves were
cross-built from Debian's source packages of the same libraries
(${builtFrom}); zlib, JUCE and the runtimes are those packages' own code.
Where a notice names a licence in /usr/share/common-licenses, its text is here:
GPL-2 in GPL-2.txt, GPL-3 in ..\\LICENSE.txt (Halvorn's own licence).
GoogleTest is linked only into tests and is not shipped.

")
foreach(notice IN LISTS notices)
    string(REPLACE "|" ";" fields "${notice}")
    list(GET fields 0 title)
    list(GET fields 1 package)
    list(GET fields 2 fileName)
    set(copyright "/usr/share/doc/${package}/copyright")
    if(NOT EXISTS "${copyright}")
        message(FATAL_ERROR "${copyright} is missing: the installer ships it (install the package ${package})")
    endif()
    execute_process(COMMAND dpkg-query -W -f=\${Version} "${package}" OUTPUT_VARIABLE version RESULT_VARIABLE queried)
    if(NOT queried EQUAL 0)
        set(version "(version unknown)")
    endif()
    file(COPY_FILE "${copyright}" "${licences}/${fileName}.txt")
    string(APPEND index "${fileName}.txt: ${title}\n    from ${copyright} (Debian package ${package} ${version})\n")
endforeach()
file(COPY_FILE /usr/share/common-licenses/GPL-2 "${licences}/GPL-2.txt")
string(APPEND index "GPL-2.txt: the GNU General Public License, version 2\n    from /usr/share/common-licenses/GPL-2\n")
file(WRITE "${licences}/README.txt" "${index}")

# The uninstaller removes what was installed, file by file, and each folder
# only once it is empty: nothing a user put beside our files goes with them.
function(nsis_path out path)
    if(path MATCHES "[\"`]")
        message(FATAL_ERROR "cannot name ${path} in the installer's script")
    endif()
    string(REPLACE "$" "$$" path "${path}")
    string(REPLACE "/" "\\" path "${path}")
    set(${out} "${path}" PARENT_SCOPE)
endfunction()

function(append_removal out root stage)
    file(GLOB_RECURSE files RELATIVE "${stage}" "${stage}/*")
    list(SORT files)
    set(lines "")
    set(folders "")
    foreach(name IN LISTS files)
        nsis_path(windowsName "${name}")
        string(APPEND lines "    Delete \"${root}\\${windowsName}\"\n")
        get_filename_component(folder "${name}" DIRECTORY)
        while(folder)
            list(APPEND folders "${folder}")
            get_filename_component(folder "${folder}" DIRECTORY)
        endwhile()
    endforeach()
    list(REMOVE_DUPLICATES folders)
    # The deepest first: a folder's children go before it.
    list(SORT folders)
    list(REVERSE folders)
    foreach(folder IN LISTS folders)
        nsis_path(windowsFolder "${folder}")
        string(APPEND lines "    RMDir \"${root}\\${windowsFolder}\"\n")
    endforeach()
    set(${out} "${${out}}${lines}" PARENT_SCOPE)
endfunction()

set(removal "; Written by BuildInstaller.cmake: what the installer puts in place.\n!macro HalvornRemoveInstalledFiles\n")
append_removal(removal "$INSTDIR" "${programStage}")
append_removal(removal "$COMMONFILES64\\VST3" "${vst3Stage}")
append_removal(removal "$APPDATA\\VST3 Presets\\${manufacturer}\\${pluginName}" "${presetStage}")
string(APPEND removal "!macroend\n")
file(WRITE "${STAGE}/installed-files.nsh" "${removal}")

execute_process(
    COMMAND "${MAKENSIS}" -V2 -NOCD "-DVERSION=${VERSION}" "-DSTAGE=${STAGE}" "-DOUTFILE=${OUTPUT}"
            "${SOURCE_DIR}/packaging/windows/halvorn.nsi"
    RESULT_VARIABLE made)
if(NOT made EQUAL 0)
    message(FATAL_ERROR "makensis failed")
endif()
file(SIZE "${OUTPUT}" bytes)
math(EXPR megabytes "${bytes} / 1048576")
message(STATUS "Windows installer: ${OUTPUT} (${megabytes} MiB)")
