; Halvorn for 64-bit Windows: the VST3, the application, the tools, the factory
; IR library and presets. BuildInstaller.cmake stages what ships and runs
;   makensis -NOCD -DVERSION=<x.y.z> -DSTAGE=<staged folder> -DOUTFILE=<setup.exe> halvorn.nsi
; Silent: setup.exe /S [/D=folder]; the uninstaller takes /S too.

Unicode true
; A 64-bit installer: $PROGRAMFILES64 and $COMMONFILES64 are the 64-bit
; folders, and the registry it writes is the 64-bit view the binaries read.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include "${STAGE}/installed-files.nsh"

!define PRODUCT "Halvorn"
!define PUBLISHER "Dovedez"
!define PLUGIN "Dovedez_Halvorn"
!define APP_REGISTRY "Software\Halvorn"
!define UNINSTALL_REGISTRY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Halvorn"
!define OWN_IRS "$APPDATA\Halvorn\own-IRs"
; Administrators and the system may change the IRs every user hears; users
; read them. Protected, so nothing is inherited from %PROGRAMDATA%, where
; every user may create files.
!define OWN_IRS_SDDL "D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_REGISTRY}" "InstallLocation"
BrandingText "${PUBLISHER} ${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GPL-3.0-or-later"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
; The GPL asks for no acceptance: the page shows it and goes on.
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Halvorn is free software under the GNU General Public License, version 3 or later. The notices of the libraries it contains are in the Licences folder of the installation."
!insertmacro MUI_PAGE_LICENSE "${STAGE}/program/LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; No "run it now" box: it would start the application with the installer's
; administrator rights.
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    SetShellVarContext all
    SetRegView 64
FunctionEnd

Function un.onInit
    SetShellVarContext all
    SetRegView 64
FunctionEnd

; An installation already there goes first, through its own uninstaller, so
; that nothing an older version shipped and this one does not lingers. The
; own IRs stay, as they do on every uninstall.
Function RemovePreviousInstallation
    ReadRegStr $0 HKLM "${UNINSTALL_REGISTRY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\uninstall.exe"
        DetailPrint "Removing the installation in $0"
        ExecWait '"$0\uninstall.exe" /S _?=$0'
        Delete "$0\uninstall.exe"
        RMDir "$0"
    ${EndIf}
FunctionEnd

; icacls would do it too, but the security calls are on every Windows and
; need no program of their own.
Function RestrictOwnIrsToAdministrators
    System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "${OWN_IRS_SDDL}", i 1, *p .r1, p 0) i .r0'
    ${If} $0 == 0
        Abort "The access rules of ${OWN_IRS} could not be made."
    ${EndIf}
    System::Call 'advapi32::GetSecurityDescriptorDacl(p r1, *i .r2, *p .r3, *i .r4) i .r0'
    ; SE_FILE_OBJECT; DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION
    System::Call 'advapi32::SetNamedSecurityInfoW(w "${OWN_IRS}", i 1, i 0x80000004, p 0, p 0, p r3, p 0) i .r5'
    System::Call 'kernel32::LocalFree(p r1)'
    ${If} $5 != 0
        Abort "The access rules of ${OWN_IRS} could not be set (error $5)."
    ${EndIf}
FunctionEnd

Section "Halvorn"
    Call RemovePreviousInstallation

    SetOutPath "$INSTDIR"
    File /r "${STAGE}/program/*"

    ; Where hosts look for VST3 plug-ins, whatever folder the rest went to.
    SetOutPath "$COMMONFILES64\VST3"
    File /r "${STAGE}/vst3/*"

    ; The folder hosts read factory presets from, for every user.
    SetOutPath "$APPDATA\VST3 Presets\${PUBLISHER}\${PLUGIN}"
    File "${STAGE}/vst3-presets/*.vstpreset"

    CreateDirectory "${OWN_IRS}"
    Call RestrictOwnIrsToAdministrators

    ; The plug-in in Common Files finds the library through this value (a
    ; Windows user gets no symbolic link to put beside it); it names the
    ; IRs_Halvorn folder itself.
    WriteRegStr HKLM "${APP_REGISTRY}" "IrLibrary" "$INSTDIR\IRs_Halvorn"

    SetOutPath "$INSTDIR"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PLUGIN}.exe"

    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_REGISTRY}" "DisplayName" "${PRODUCT} ${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_REGISTRY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_REGISTRY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_REGISTRY}" "DisplayIcon" "$INSTDIR\${PLUGIN}.exe"
    WriteRegStr HKLM "${UNINSTALL_REGISTRY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_REGISTRY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_REGISTRY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_REGISTRY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_REGISTRY}" "NoRepair" 1
    SectionGetSize 0 $0
    WriteRegDWORD HKLM "${UNINSTALL_REGISTRY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
    !insertmacro HalvornRemoveInstalledFiles
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"

    ; The system's own IRs stay; their folder goes only when empty. So do
    ; the folders every VST3 plug-in shares, when no other one is left in them.
    RMDir "${OWN_IRS}"
    RMDir "$APPDATA\Halvorn"
    RMDir "$APPDATA\VST3 Presets\${PUBLISHER}\${PLUGIN}"
    RMDir "$APPDATA\VST3 Presets\${PUBLISHER}"
    RMDir "$APPDATA\VST3 Presets"
    RMDir "$COMMONFILES64\VST3"

    DeleteRegValue HKLM "${APP_REGISTRY}" "IrLibrary"
    DeleteRegKey /ifempty HKLM "${APP_REGISTRY}"
    DeleteRegKey HKLM "${UNINSTALL_REGISTRY}"

    ; Run from its copy in the temporary folder, it takes itself and the
    ; folder; run in place (_?=), it stays and the caller removes it.
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
SectionEnd
