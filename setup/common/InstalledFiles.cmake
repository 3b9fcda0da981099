# The files of an installation, relative to the software folder ("bin/" is the
# program folder the build fills); a name ending in "/" is a folder. The
# installed-file table of the set-up programs is generated from this one list,
# and the installer's payload is packed from it.
set(TVR_INSTALLED_FILES
  bin/TVR
  bin/TvrUpdate
  bin/TvrPlugin.xml
  bin/settings.ini
  bin/eula.rtf
  bin/page-404.shtml
  bin/tolvaren.png
  bin/libHttpPorter.so
  bin/libTvrAppCore.so
  bin/libTvrChildReaper.so
  bin/libTvrComm.so
  bin/libTvrDataManager.so
  bin/libTvrDlCore.so
  bin/libTvrDownloadMgr.so
  bin/libTvrDuiLib.so
  bin/libTvrUpdateWindow.so
  bin/libTvrIM.so
  bin/libTvrMainCore.so
  bin/libTvrNetwork.so
  bin/libTvrRcCore.so
  bin/libTvrRequestCore.so
  bin/libTvrSDKAPI.so
  bin/libTvrMainWnd.so
  bin/libTvrNameLookup.so
  bin/libTvrChromeWnd.so
  bin/libTvrChromeEngine.so
  bin/libTvrLoginWnd.so
  bin/libTvrSettingWnd.so
  bin/libTvrTrayManager.so
  bin/libicmp.so
  bin/libxldl.so
  bin/skin/)
