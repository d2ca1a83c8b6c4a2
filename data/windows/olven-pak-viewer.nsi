; The Windows installer of the viewer and olvenpak, built by
; scripts/package-windows.sh with makensis:
;   makensis -DVERSION=V -DSTAGE=DIR -DPROGRAMS=FILE -DOUTFILE=FILE \
;            -DEXTRACT_HERE=TEXT -DEXTRACT_TO_FOLDER=TEXT olven-pak-viewer.nsi
; STAGE is what `cmake --install` put there (bin\*.exe with the viewer among
; them, the text files and the program icon); PROGRAMS is an include file
; written from it: the macros PROGRAMS and PROGRAMS_UN that install and remove
; each program of STAGE\bin.
;
; Per user (the default, no administrator needed) or for all users
; (/AllUsers); /S installs and uninstalls without a window; /AddToPath puts the
; bin folder, where olvenpak.exe is, on the user's or the system's PATH; /D=
; names another folder to install into.
; Files of the .pak kind are offered "Open with" the viewer through the ProgID
; below, listed under .pak's OpenWithProgids; the default program of .pak
; files, whoever owns it, is left alone. The ProgID also carries the file
; manager's two verbs (captioned EXTRACT_HERE and EXTRACT_TO_FOLDER, the
; string table's texts): the viewer's unattended extraction into a new folder
; beside the volume; they show where the ProgID is the file's program.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define PRODUCT "Olven PAK Viewer"
!define PUBLISHER "The Olven PAK viewer developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\OlvenPakViewer"
!define PROGID "Olven.PakVolume"
!define VIEWER_EXE "olven-pak-viewer.exe"
!define UNINSTALLER "Uninstall.exe"
!define ICON "${STAGE}\olven-pak-viewer.ico"

; A verb of the ProgID that runs the viewer's unattended extraction beside
; the volume, with the program's icon.
!macro EXTRACT_VERB VERB LABEL
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\${VERB}" "" "${LABEL}"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\${VERB}" Icon "$INSTDIR\olven-pak-viewer.ico"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\${VERB}\command" "" '"$INSTDIR\bin\${VIEWER_EXE}" --extract-all --here "%1"'
!macroend
; Above this length a PATH could have been cut short on reading (the
; installer's strings hold 1024 characters); it is then left as it is.
!define PATH_LIMIT 900

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include StrFunc.nsh
!include WinMessages.nsh
!include Sections.nsh
${Using:StrFunc} StrStr
${Using:StrFunc} UnStrRep

!include "${PROGRAMS}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}"
VIAddVersionKey ProductName "${PRODUCT}"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey FileDescription "${PRODUCT} installer"
VIAddVersionKey CompanyName "${PUBLISHER}"
VIAddVersionKey LegalCopyright "Copyright (C) 2026 ${PUBLISHER}. MIT License."

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; The licence asks nothing of the user: the page informs and goes on with Next.
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "The programs are free software under the MIT License. Click Next to continue."
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The key of the PATH that the mode installed in changes, in $1: below SHCTX,
; which the mode makes the system's (HKLM) or the user's (HKCU).
!macro PathKey UN
Function ${UN}PathKey
  ${If} $MultiUser.InstallMode == "AllUsers"
    StrCpy $1 "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
  ${Else}
    StrCpy $1 "Environment"
  ${EndIf}
FunctionEnd
!macroend
!insertmacro PathKey ""
!insertmacro PathKey "un."

; NoteNewKey KEY NAME: when KEY does not exist yet, the DWORD NAME = 1 under
; the install's own key (EnumRegKey sets the error flag for a missing key,
; not for an empty one).
!macro NoteNewKey KEY NAME
  ClearErrors
  EnumRegKey $0 SHCTX "${KEY}" 0
  ${If} ${Errors}
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" ${NAME} 1
  ${EndIf}
  ClearErrors
!macroend

Section "${PRODUCT}" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}\README.md"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\COPYRIGHT.txt"
  File "${STAGE}\CHANGELOG.txt"
  File "/oname=olven-pak-viewer.ico" "${ICON}"
  SetOutPath "$INSTDIR\bin"
  !insertmacro PROGRAMS
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; The parent keys the install is the first to make, even empty ones, are
  ; noted under its own key: the uninstall removes those and no others.
  !insertmacro NoteNewKey "Software\Microsoft\Windows\CurrentVersion\Uninstall" MadeUninstallKey
  !insertmacro NoteNewKey "Software\Classes\Applications" MadeApplicationsKey

  ; Apps & features
  WriteRegStr SHCTX "${UNINSTALL_KEY}" DisplayName "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" Publisher "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" DisplayIcon "$INSTDIR\olven-pak-viewer.ico"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\${UNINSTALLER}" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" QuietUninstallString '"$INSTDIR\${UNINSTALLER}" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" NoModify 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" NoRepair 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" EstimatedSize $0

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\bin\${VIEWER_EXE}" "" "$INSTDIR\olven-pak-viewer.ico" 0

  ; "Open with": the ProgID and the application, listed for .pak files
  ; beside whatever else is listed; .pak's own default is never written.
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "Olven PAK volume"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\olven-pak-viewer.ico"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\bin\${VIEWER_EXE}" "%1"'
  ; The verbs beside open, which stays the default one.
  !insertmacro EXTRACT_VERB extracthere "${EXTRACT_HERE}"
  !insertmacro EXTRACT_VERB extractfolder "${EXTRACT_TO_FOLDER}"
  WriteRegStr SHCTX "Software\Classes\.pak\OpenWithProgids" "${PROGID}" ""
  WriteRegStr SHCTX "Software\Classes\Applications\${VIEWER_EXE}" FriendlyAppName "${PRODUCT}"
  WriteRegStr SHCTX "Software\Classes\Applications\${VIEWER_EXE}\SupportedTypes" ".pak" ""
  WriteRegStr SHCTX "Software\Classes\Applications\${VIEWER_EXE}\shell\open\command" "" '"$INSTDIR\bin\${VIEWER_EXE}" "%1"'
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section /o "Add olvenpak to the PATH" SecPath
  Call PathKey
  ReadRegStr $2 SHCTX $1 Path
  StrLen $3 $2
  ${If} $3 > ${PATH_LIMIT}
    DetailPrint "The PATH is too long to change safely; olvenpak is not added to it."
    MessageBox MB_OK|MB_ICONEXCLAMATION "The PATH is too long to change safely; olvenpak is not added to it." /SD IDOK
    Return
  ${EndIf}
  ${StrStr} $4 ";$2;" ";$INSTDIR\bin;"
  ${If} $4 != ""
    Return ; already there: not ours to remove later
  ${EndIf}
  ${If} $2 == ""
    StrCpy $2 "$INSTDIR\bin"
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" PathCreated 1
  ${Else}
    StrCpy $2 "$2;$INSTDIR\bin"
  ${EndIf}
  WriteRegExpandStr SHCTX $1 Path $2
  WriteRegStr SHCTX "${UNINSTALL_KEY}" PathEntry "$INSTDIR\bin"
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
SectionEnd

Section "Uninstall"
  ; The PATH entry, only if this installer added it.
  ReadRegStr $5 SHCTX "${UNINSTALL_KEY}" PathEntry
  ${If} $5 != ""
    Call un.PathKey
    ReadRegStr $2 SHCTX $1 Path
    StrLen $3 $2
    ReadRegDWORD $6 SHCTX "${UNINSTALL_KEY}" PathCreated
    ${If} $3 > ${PATH_LIMIT}
      DetailPrint "The PATH is too long to change safely; remove $5 from it yourself."
      MessageBox MB_OK|MB_ICONEXCLAMATION "The PATH is too long to change safely; remove $5 from it yourself." /SD IDOK
    ${ElseIf} $2 == $5
    ${AndIf} $6 == 1
      DeleteRegValue SHCTX $1 Path
    ${Else}
      ${UnStrRep} $2 ";$2;" ";$5;" ";"
      StrCpy $2 $2 "" 1 ; the guards added around it
      StrCpy $2 $2 -1
      WriteRegExpandStr SHCTX $1 Path $2
    ${EndIf}
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegValue SHCTX "Software\Classes\.pak\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty SHCTX "Software\Classes\.pak\OpenWithProgids"
  DeleteRegKey /ifempty SHCTX "Software\Classes\.pak"
  DeleteRegKey SHCTX "Software\Classes\${PROGID}"
  DeleteRegKey SHCTX "Software\Classes\Applications\${VIEWER_EXE}"
  ReadRegDWORD $3 SHCTX "${UNINSTALL_KEY}" MadeApplicationsKey
  ReadRegDWORD $4 SHCTX "${UNINSTALL_KEY}" MadeUninstallKey
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ; Parents that the install was the first to make, when nothing else came
  ; into them since.
  ${If} $3 == 1
    DeleteRegKey /ifempty SHCTX "Software\Classes\Applications"
  ${EndIf}
  ${If} $4 == 1
    DeleteRegKey /ifempty SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall"
  ${EndIf}
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  !insertmacro PROGRAMS_UN
  RMDir "$INSTDIR\bin"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\COPYRIGHT.txt"
  Delete "$INSTDIR\CHANGELOG.txt"
  Delete "$INSTDIR\olven-pak-viewer.ico"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} "The viewer, the command-line tool olvenpak, the Start menu entry and Open with for .pak files."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} "Lets a command prompt run olvenpak by its name: adds the folder of olvenpak.exe to the PATH."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  ; A folder given with /D= stays the folder, whichever mode is chosen.
  StrCpy $R9 $INSTDIR
  !insertmacro MULTIUSER_INIT
  ${If} $R9 != ""
    StrCpy $INSTDIR $R9
  ${EndIf}
  ${GetOptions} $CMDLINE "/AddToPath" $0
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd
