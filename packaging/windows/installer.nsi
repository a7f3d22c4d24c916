; The Windows installer: the program, its catalogues and the licence files into Program Files, a Start menu
; entry, and an entry in the list of installed programs whose uninstaller removes those files and nothing
; else. The user's history and logs (%LOCALAPPDATA%\Taliska Updater) are the user's: never touched.
; Silent with /S, into another folder with /D=FOLDER (last on the command line).
;
; Built by cmake/WindowsPackage.cmake (target windows-installer), which passes:
;   VERSION_TEXT       the version as resources/version.txt has it, "1.0.0 (R279)"
;   VERSION, REVISION  its two parts, "1.0.0" and "279"
;   STAGE              the folder holding the files to install, laid out as installed
;   CATALOGUES         a file of "${Catalogue} LANGUAGE" lines, one for each catalogue in STAGE\locale
;   ICON               the program's icon
;   OUTFILE            the installer to write
; This file is UTF-8 (makensis -INPUTCHARSET UTF8).

Unicode true
; A 64-bit installer for a 64-bit program: on 32-bit Windows it does not start at all, and it sees the
; 64-bit Program Files and registry as they are, with no redirection.
Target amd64-unicode
RequestExecutionLevel admin
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Taliska+ Updater"
!define FOLDER "Taliska Updater"
!define PROGRAM "taliska-updater.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TaliskaUpdater"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; .onInit takes the folder of an earlier install instead, unless /D= named one.
InstallDir "$PROGRAMFILES64\${FOLDER}"

VIProductVersion "${VERSION}.${REVISION}"
VIFileVersion "${VERSION}.${REVISION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The program's own languages; the pages take the one Windows is set to, else English.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "Spanish"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "Italian"
!insertmacro MUI_LANGUAGE "Japanese"

VIAddVersionKey /LANG=${LANG_ENGLISH} ProductName "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} ProductVersion "${VERSION_TEXT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileDescription "${PRODUCT} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileVersion "${VERSION_TEXT}"
; The holder as the licence file has it (its first "Copyright:" line, the program's own).
!searchparse /file "${STAGE}/copyright.txt" "Copyright: " COPYRIGHT
VIAddVersionKey /LANG=${LANG_ENGLISH} LegalCopyright "Copyright ${COPYRIGHT}"

!macro InstallCatalogue LANGUAGE
    SetOutPath "$INSTDIR\locale\${LANGUAGE}\LC_MESSAGES"
    File "${STAGE}/locale/${LANGUAGE}/LC_MESSAGES/taliska-updater.mo"
!macroend

!macro RemoveCatalogue LANGUAGE
    Delete "$INSTDIR\locale\${LANGUAGE}\LC_MESSAGES\taliska-updater.mo"
    RMDir "$INSTDIR\locale\${LANGUAGE}\LC_MESSAGES"
    RMDir "$INSTDIR\locale\${LANGUAGE}"
!macroend

Function .onInit
    ; An update goes where the earlier version is, so that one entry and one folder remain.
    ${If} $INSTDIR == "$PROGRAMFILES64\${FOLDER}"
        ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
        ${If} $0 != ""
            StrCpy $INSTDIR $0
        ${EndIf}
    ${EndIf}
FunctionEnd

Section
    SetOutPath "$INSTDIR"
    File "${STAGE}/${PROGRAM}"
    File "${STAGE}/copyright.txt"
    File "${STAGE}/LICENSE.OpenSans.txt"
    File "${STAGE}/third-party-licences.txt"
    !define Catalogue "!insertmacro InstallCatalogue"
    !include "${CATALOGUES}"
    !undef Catalogue
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    ; For every user of the machine, as the program is; started in its own folder.
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION_TEXT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; File by file and folder by folder, never a whole tree: whatever else is in the folder (the user's own
; files, an install into a folder that held other things) stays, and so does the folder then.
Section Uninstall
    SetShellVarContext all
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"

    Delete "$INSTDIR\${PROGRAM}"
    Delete "$INSTDIR\copyright.txt"
    Delete "$INSTDIR\LICENSE.OpenSans.txt"
    Delete "$INSTDIR\third-party-licences.txt"
    !define Catalogue "!insertmacro RemoveCatalogue"
    !include "${CATALOGUES}"
    !undef Catalogue
    RMDir "$INSTDIR\locale"
    Delete "$INSTDIR\${UNINSTALLER}"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ; Last, so that a folder gone means an uninstall done.
    RMDir "$INSTDIR"
SectionEnd
