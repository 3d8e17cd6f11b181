; The Windows installer of Velmora, made by scripts/package-win.sh with Debian's makensis:
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=0.01 -DVERSION_QUAD=0.1.0.0 -DPROGRAM=velmora.exe
;            -DREADME=readme.txt -DLICENSE=LICENSE.txt -DCOPYRIGHT="Copyright (c) ..."
;            -DWIZARD_BITMAP=wizard.bmp -DOUTFILE=velmora-0.01-win64-setup.exe
;            [-DICON=velmora.ico] res/windows/velmora.nsi
;
; WIZARD_BITMAP is the picture of the finish page (164 x 314, 24-bit BMP), which
; win32/make_wizard_bitmap.py makes from the program's background and icon.
;
; It installs for the current user only and never asks for administrator rights: the
; program goes to %LOCALAPPDATA%\Programs\Velmora, and everything else it writes is under
; HKEY_CURRENT_USER or in the user's own Start menu. Velmora is offered in Explorer's "Open
; with" list for the picture types it reads and listed in the Default apps settings, but
; no type's default program is changed.
; The uninstaller takes away exactly what the installer added (see the uninstall section).
; /S installs or uninstalls silently; /D=FOLDER (last on the command line) installs elsewhere.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!ifndef VERSION | VERSION_QUAD | PROGRAM | README | LICENSE | COPYRIGHT | WIZARD_BITMAP | OUTFILE
  !error "scripts/package-win.sh passes VERSION, VERSION_QUAD, PROGRAM, README, LICENSE, COPYRIGHT, WIZARD_BITMAP and OUTFILE"
!endif

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define PRODUCT "Velmora"
!define EXE "velmora.exe"
!define PROGID "Velmora.Picture"
!define CLASSES "Software\Classes"
!define APPKEY "${CLASSES}\Applications\${EXE}"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; What the Default apps settings offer: the program's capabilities, and the value of
; RegisteredApplications that names them.
!define APPROOT "Software\${PRODUCT}"
!define CAPABILITIES "${APPROOT}\Capabilities"
!define REGISTERED "Software\RegisteredApplications"
; The value of the uninstall key that names the topmost folder above the install folder
; that the installer had to create.
!define MADEPARENT "VelmoraCreatedFolder"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

; The picture types Velmora reads: the same list as the Linux build's. Everything the
; installer registers per type (and the uninstaller withdraws) follows from this list.
!macro ForEachType MACRO
  !insertmacro ${MACRO} ".jpg"
  !insertmacro ${MACRO} ".jpeg"
  !insertmacro ${MACRO} ".jpe"
  !insertmacro ${MACRO} ".jfif"
  !insertmacro ${MACRO} ".png"
  !insertmacro ${MACRO} ".gif"
  !insertmacro ${MACRO} ".bmp"
  !insertmacro ${MACRO} ".tif"
  !insertmacro ${MACRO} ".tiff"
  !insertmacro ${MACRO} ".webp"
  !insertmacro ${MACRO} ".avif"
  !insertmacro ${MACRO} ".heic"
  !insertmacro ${MACRO} ".heif"
  !insertmacro ${MACRO} ".hif"
  !insertmacro ${MACRO} ".jxl"
!macroend

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=0 "LegalCopyright" "${COPYRIGHT}"

!define MUI_ABORTWARNING
; The program's own icon (the build makes it from res/icon-*.png) for the installer and
; the uninstaller alike.
!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
; Offered, not ticked: the program starts into the folder picker, in the user's Pictures.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!define MUI_FINISHPAGE_RUN_FUNCTION RunInPictures
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the fallback; Chinese is taken where Windows runs in Chinese.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString PictureType ${LANG_ENGLISH} "Picture (${PRODUCT})"
LangString PictureType ${LANG_SIMPCHINESE} "图片 (${PRODUCT})"
LangString ShortcutText ${LANG_ENGLISH} "Full-screen picture viewer"
LangString ShortcutText ${LANG_SIMPCHINESE} "全屏图片浏览器"

; Offers Velmora for one type: a value in the type's OpenWithProgids list, and the type
; among the capabilities. The type's default value (its default program) is left as it is.
!macro OfferType TYPE
  WriteRegStr HKCU "${CLASSES}\${TYPE}\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKCU "${APPKEY}\SupportedTypes" "${TYPE}" ""
  WriteRegStr HKCU "${CAPABILITIES}\FileAssociations" "${TYPE}" "${PROGID}"
!macroend

; Takes the offer back. The type's keys are deleted only when nothing else is left in
; them, so that what other programs registered there stays.
!macro WithdrawType TYPE
  DeleteRegValue HKCU "${CLASSES}\${TYPE}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\${TYPE}\OpenWithProgids"
  DeleteRegKey /ifempty HKCU "${CLASSES}\${TYPE}"
!macroend

; The program's folder picker opens at its current folder, which is to be the user's
; Pictures folder (the profile where there is none), not the install folder with the
; program's own files. Makes it the output folder, which is also the working folder of
; the shortcuts made next and of the programs started next; no folder is created.
!macro OutPathInPictures
  SetShellVarContext current
  ${If} ${FileExists} "$PICTURES\*.*"
    SetOutPath "$PICTURES"
  ${Else}
    SetOutPath "$PROFILE"
  ${EndIf}
!macroend

Function RunInPictures
  !insertmacro OutPathInPictures
  Exec '"$INSTDIR\${EXE}"'
FunctionEnd

Section "Install"
  ; The folders above the install folder that do not exist yet are made here, and the
  ; topmost of them is recorded, so that the uninstaller removes them again (those still
  ; empty then). $1: that folder, or "" when the parent exists.
  StrCpy $1 ""
  ${GetParent} "$INSTDIR" $0
  ${DoWhile} $0 != ""
    ${If} ${FileExists} "$0\*.*"
      ${ExitDo}
    ${EndIf}
    StrCpy $1 $0
    ${GetParent} "$0" $0
  ${Loop}

  SetOutPath "$INSTDIR"
  File "/oname=${EXE}" "${PROGRAM}"
  File "/oname=readme.txt" "${README}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The shortcut starts the program in the user's Pictures folder.
  !insertmacro OutPathInPictures
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 SW_SHOWNORMAL "" \
    "$(ShortcutText)"

  ; The program, as Explorer's "Open with" dialog lists it.
  WriteRegStr HKCU "${APPKEY}" "FriendlyAppName" "${PRODUCT}"
  WriteRegStr HKCU "${APPKEY}\DefaultIcon" "" '"$INSTDIR\${EXE}",0'
  WriteRegStr HKCU "${APPKEY}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'
  ; The program identifier the picture types name in their OpenWithProgids lists.
  WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "$(PictureType)"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" '"$INSTDIR\${EXE}",0'
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open" "FriendlyAppName" "${PRODUCT}"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'
  ; The Default apps settings: Velmora's capabilities (its types come with OfferType).
  WriteRegStr HKCU "${CAPABILITIES}" "ApplicationName" "${PRODUCT}"
  WriteRegStr HKCU "${CAPABILITIES}" "ApplicationDescription" "$(ShortcutText)"
  WriteRegStr HKCU "${CAPABILITIES}" "ApplicationIcon" '"$INSTDIR\${EXE}",0'
  !insertmacro ForEachType OfferType
  WriteRegStr HKCU "${REGISTERED}" "${PRODUCT}" "${CAPABILITIES}"

  ; Apps & features (Add or Remove Programs), for this user.
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTKEY}" "Publisher" "the ${PRODUCT} developers"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayIcon" '"$INSTDIR\${EXE}",0'
  WriteRegStr HKCU "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $2 $3 $4
  WriteRegDWORD HKCU "${UNINSTKEY}" "EstimatedSize" $2
  ; A reinstall keeps the record of an earlier run that made the folder.
  ${If} $1 != ""
    WriteRegStr HKCU "${UNINSTKEY}" "${MADEPARENT}" $1
  ${EndIf}

  ; SHCNE_ASSOCCHANGED: Explorer reads the "Open with" lists again.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "${SHORTCUT}"

  !insertmacro ForEachType WithdrawType
  DeleteRegKey HKCU "${CLASSES}\${PROGID}"
  DeleteRegKey HKCU "${APPKEY}"
  ; Other programs' values of RegisteredApplications stay, and with them the key.
  DeleteRegValue HKCU "${REGISTERED}" "${PRODUCT}"
  DeleteRegKey /ifempty HKCU "${REGISTERED}"
  DeleteRegKey HKCU "${CAPABILITIES}"
  DeleteRegKey /ifempty HKCU "${APPROOT}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  ReadRegStr $0 HKCU "${UNINSTKEY}" "${MADEPARENT}"
  DeleteRegKey HKCU "${UNINSTKEY}"

  ; Only the files the installer put there: a folder chosen by the user may hold others,
  ; and then it stays.
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\readme.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The folders the installer made above it, from the parent up to the topmost, each
  ; only when it is empty (RMDir without /r).
  ${If} $0 != ""
    ${GetParent} "$INSTDIR" $1
    ${DoWhile} $1 != ""
      RMDir "$1"
      ${If} $1 == $0
        ${ExitDo}
      ${EndIf}
      ${GetParent} "$1" $1
    ${Loop}
  ${EndIf}

  ; This uninstaller runs as a copy of itself in a folder of its own under %TEMP%
  ; (~nsu*.tmp), which is also its current folder, and a running program's file can be
  ; neither deleted nor moved. A command prompt started from %TEMP% without a console
  ; (no window, no console settings written) removes the folder once this process has
  ; ended: it tries every second, for half a minute.
  ${If} $EXEDIR != $INSTDIR
    SetOutPath "$TEMP"
    StrCpy $3 '"$SYSDIR\cmd.exe" /d /q /c "for /l %i in (1,1,30) do @(ping -n 2 127.0.0.1 >nul & rd /s /q "$EXEDIR" 2>nul & if not exist "$EXEDIR" exit)"'
    ; STARTUPINFOW (its size first, the rest zero) and PROCESS_INFORMATION; 8 is
    ; DETACHED_PROCESS.
    System::Call '*(i 104, &v100) p .r1'
    System::Call '*(p, p, i, i) p .r2'
    System::Call 'kernel32::CreateProcessW(p 0, w r3, p 0, p 0, i 0, i 8, p 0, w "$TEMP", p r1, p r2) i .r4'
    ${If} $4 <> 0
      System::Call '*$2(p .r5, p .r6)'
      System::Call 'kernel32::CloseHandle(p r5)'
      System::Call 'kernel32::CloseHandle(p r6)'
    ${EndIf}
    System::Free $1
    System::Free $2
  ${EndIf}
SectionEnd
