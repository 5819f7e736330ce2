// Stands in for one of the product's windows: a top-level window with the
// given title that records each session and close message it receives and
// exits after WM_CLOSE. "ready" is recorded once the window can be found.
//
//   product_window.exe <title> [record-file]

#include <windows.h>

#include <string>

#include "Record.h"

namespace {

std::wstring recordPath;
std::wstring title;

void Record(const wchar_t* event) {
    helpers::AppendLine(recordPath, helpers::JsonObject()
                                        .Text("who", L"product_window")
                                        .Text("title", title)
                                        .Text("event", event)
                                        .Str());
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            Record(L"WM_CLOSE");
            DestroyWindow(window);
            return 0;
        case WM_QUERYENDSESSION:
            Record(L"WM_QUERYENDSESSION");
            return TRUE;
        case WM_ENDSESSION:
            Record(L"WM_ENDSESSION");
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    title = argv[1];
    recordPath = argc > 2 ? argv[2] : helpers::DefaultRecordPath();

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KivoE2eProductWindow";
    if (!RegisterClassW(&windowClass)) return 1;
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                  0, 0, 200, 100, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!window) return 1;
    Record(L"ready");

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
