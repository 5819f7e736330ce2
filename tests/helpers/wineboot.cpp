// Installed as the test prefix's wineboot.exe (loaded as a native program
// through WINEDLLOVERRIDES=wineboot.exe=n). Wine answers a restart request
// by starting wineboot --end-session, which would end every process that
// owns a window; this one only records the call, so a restart shows up as
// one line of the record and the scenario goes on.

#include <windows.h>

#include "Record.h"

int wmain() {
    helpers::AppendLine(helpers::DefaultRecordPath(), helpers::JsonObject()
                                                          .Text("who", L"wineboot")
                                                          .Text("event", L"run")
                                                          .Text("cmdline", GetCommandLineW())
                                                          .Str());
    return 0;
}
