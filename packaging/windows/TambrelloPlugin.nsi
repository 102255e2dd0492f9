; The Windows installer. It puts the plug-in's bundle folder where 64-bit Windows hosts look for
; VST3 plug-ins (Common Files\VST3), and the licence, the third-party notices and the uninstaller
; into Program Files\Tambrello\TambrelloPlugin, and registers the uninstaller with Windows'
; "Apps & features". Installing over an earlier version replaces its bundle whole; the uninstaller
; deletes exactly the files the installer wrote, and a folder only once it is empty.
;
; scripts/package.sh runs makensis with these defined:
;   VERSION     the project's version, e.g. 1.1.0
;   OUTFILE     the installer to write
;   DOCS        a folder with LICENSE.txt and THIRD-PARTY-NOTICES.txt
;   FILE_LIST   an include file with the macros InstallBundleFiles and UninstallBundleFiles,
;               generated from the bundle as built (one File and one Delete line per file)

Unicode true
Target amd64-unicode                    ; a 64-bit installer: no file-system or registry redirection
SetCompressor /SOLID lzma
RequestExecutionLevel admin             ; Common Files and HKLM are writable by administrators only
ManifestDPIAware true

!include MUI2.nsh
!include x64.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define PRODUCT "TambrelloPlugin"
!define PUBLISHER "Tambrello"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TambrelloPlugin"
!define BUNDLE "$COMMONFILES64\VST3\TambrelloPlugin.vst3"

!include "${FILE_LIST}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tambrello\TambrelloPlugin"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "GNU GPL version 3 or later"

; The GPL is not an agreement a user has to accept to run the program, so the page informs and
; moves on with "Next".
!define MUI_LICENSEPAGE_TEXT_TOP "TambrelloPlugin is free software, licensed under the GNU GPL."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You need not accept this licence to use the plug-in; it sets the terms for copying, changing and passing it on. The third-party notices are installed beside it."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${DOCS}/LICENSE.txt"
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "TambrelloPlugin is installed"
!define MUI_FINISHPAGE_TEXT "The plug-in is in $COMMONFILES64\VST3\TambrelloPlugin.vst3. Let your DAW rescan its VST3 plug-ins.$\r$\n$\r$\nThe plug-in streams to the Tambrello desktop application, which must be running on this computer."
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "TambrelloPlugin needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "TambrelloPlugin"
    ; An earlier version (installed by an older setup or copied by hand) is replaced whole, so
    ; no file of it outlives the update. The bundle folder is the plug-in's own.
    RMDir /r "${BUNDLE}"
    !insertmacro InstallBundleFiles

    SetOutPath "$INSTDIR"
    File "${DOCS}/LICENSE.txt"
    File "${DOCS}/THIRD-PARTY-NOTICES.txt"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    ; Apps & features shows the size in kilobytes: the bundle and the folder beside it.
    ${GetSize} "${BUNDLE}" "/S=0K" $0 $1 $2
    ${GetSize} "$INSTDIR" "/S=0K" $3 $1 $2
    IntOp $0 $0 + $3
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "Uninstall"
    !insertmacro UninstallBundleFiles

    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\Tambrello"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
