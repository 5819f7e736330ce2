// Answers the launcher's message boxes and dialogs as a user would, and
// records each one (caption, text, controls, answer) as a JSON line. The
// text is the box's static text without an id (a message box's message).
//
//   box_answerer.exe [--record FILE] [--timeout-ms N] [--caption TEXT]
//                    [--text-contains TEXT] ANSWER...
//
// One ANSWER per box, in order: yes, no, ok, cancel (WM_COMMAND with that
// id), a control id such as 1001 (WM_COMMAND from that control), enter or
// escape (the key sent to the focused control, so that the dialog's own
// keyboard handling decides), or leave (record the box and let it be).
// Exit code 0 when every box was answered, 3 when a box did not appear in
// time, 4 when a box did not close after its answer, 2 on a usage error.

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "Record.h"

namespace {

struct Options {
    std::wstring record = helpers::DefaultRecordPath();
    DWORD timeoutMs = 20000;
    std::wstring caption;
    bool matchCaption = false;
    std::wstring textContains;
    std::vector<std::wstring> answers;
};

std::wstring WindowText(HWND window) {
    if (!window) return {};
    // Another process's window: WM_GETTEXT is marshalled, and a static
    // control keeps its text as the window text.
    wchar_t buffer[8192];
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 8192, reinterpret_cast<LPARAM>(buffer),
                             SMTO_ABORTIFHUNG, 2000, &length)) {
        int copied = GetWindowTextW(window, buffer, 8192);
        return std::wstring(buffer, copied > 0 ? static_cast<size_t>(copied) : 0);
    }
    return std::wstring(buffer, static_cast<size_t>(length));
}

std::wstring ClassName(HWND window) {
    wchar_t buffer[256];
    int length = GetClassNameW(window, buffer, 256);
    return std::wstring(buffer, length > 0 ? static_cast<size_t>(length) : 0);
}

BOOL CALLBACK FindUnnamedText(HWND control, LPARAM context) {
    auto& text = *reinterpret_cast<std::wstring*>(context);
    int id = GetDlgCtrlID(control);
    if ((id == -1 || id == 0xFFFF) && ClassName(control) == L"Static") text = WindowText(control);
    return text.empty();
}

// The box's message: the static text without an id of its own (0xFFFF in a
// message box, -1 in a DIALOGEX template).
std::wstring BoxText(HWND box) {
    std::wstring text;
    EnumChildWindows(box, FindUnnamedText, reinterpret_cast<LPARAM>(&text));
    return text;
}

struct Search {
    const Options* options;
    const std::set<HWND>* done;
    HWND found = nullptr;
};

BOOL CALLBACK ConsiderWindow(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<Search*>(context);
    if (search.done->count(window) || !IsWindowVisible(window)) return TRUE;
    if (ClassName(window) != L"#32770") return TRUE;
    if (search.options->matchCaption && WindowText(window) != search.options->caption)
        return TRUE;
    if (!search.options->textContains.empty() &&
        BoxText(window).find(search.options->textContains) ==
            std::wstring::npos)
        return TRUE;
    search.found = window;
    return FALSE;
}

HWND WaitForBox(const Options& options, const std::set<HWND>& done) {
    DWORD start = GetTickCount();
    for (;;) {
        Search search{&options, &done};
        EnumWindows(ConsiderWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        if (GetTickCount() - start > options.timeoutMs) return nullptr;
        Sleep(20);
    }
}

BOOL CALLBACK CollectControl(HWND control, LPARAM context) {
    auto& json = *reinterpret_cast<std::string*>(context);
    json += json.size() > 1 ? ", " : "";
    // Appended piece by piece: GCC 12 warns falsely on "literal" + string.
    json += '[';
    json += std::to_string(GetDlgCtrlID(control));
    json += ", ";
    json += helpers::Json(ClassName(control));
    json += ", ";
    json += helpers::Json(WindowText(control));
    json += ']';
    return TRUE;
}

// The control that has the keyboard focus in the box's thread, else the box.
HWND FocusedControl(HWND box) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    DWORD thread = GetWindowThreadProcessId(box, nullptr);
    if (GetGUIThreadInfo(thread, &info) && info.hwndFocus &&
        (info.hwndFocus == box || IsChild(box, info.hwndFocus)))
        return info.hwndFocus;
    return box;
}

void PressKey(HWND box, WPARAM key) {
    HWND target = FocusedControl(box);
    UINT scan = MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, key, 1 | (scan << 16));
    PostMessageW(target, WM_KEYUP, key, 1 | (scan << 16) | (3u << 30));
}

bool Answer(HWND box, const std::wstring& answer) {
    int id = 0;
    if (answer == L"yes") id = IDYES;
    else if (answer == L"no") id = IDNO;
    else if (answer == L"ok") id = IDOK;
    else if (answer == L"cancel") id = IDCANCEL;
    else if (answer == L"enter") PressKey(box, VK_RETURN);
    else if (answer == L"escape") PressKey(box, VK_ESCAPE);
    else if (answer == L"leave") return true;
    else id = _wtoi(answer.c_str());
    if (id != 0) {
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
    }
    return true;
}

bool WaitUntilGone(HWND box, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (IsWindow(box) && IsWindowVisible(box)) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(10);
    }
    return true;
}

bool IsKnownAnswer(const std::wstring& answer) {
    static const wchar_t* const words[] = {L"yes", L"no", L"ok", L"cancel", L"enter", L"escape",
                                           L"leave"};
    for (const wchar_t* word : words)
        if (answer == word) return true;
    return !answer.empty() && answer.find_first_not_of(L"0123456789") == std::wstring::npos;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == L"--record" && hasValue) options.record = argv[++i];
        else if (arg == L"--timeout-ms" && hasValue) options.timeoutMs = _wtoi(argv[++i]);
        else if (arg == L"--caption" && hasValue) {
            options.caption = argv[++i];
            options.matchCaption = true;
        } else if (arg == L"--text-contains" && hasValue) options.textContains = argv[++i];
        else if (IsKnownAnswer(arg)) options.answers.push_back(arg);
        else return 2;
    }

    std::set<HWND> done;
    int number = 0;
    for (const std::wstring& answer : options.answers) {
        HWND box = WaitForBox(options, done);
        if (!box) {
            helpers::AppendLine(options.record, helpers::JsonObject()
                                                    .Number("box", ++number)
                                                    .Text("timeout", answer)
                                                    .Str());
            return 3;
        }
        done.insert(box);
        std::string controls = "[";
        EnumChildWindows(box, CollectControl, reinterpret_cast<LPARAM>(&controls));
        controls += "]";
        helpers::AppendLine(options.record,
                            helpers::JsonObject()
                                .Number("box", ++number)
                                .Text("caption", WindowText(box))
                                .Text("text", BoxText(box))
                                .Raw("controls", controls)
                                .Text("answer", answer)
                                .Str());
        Answer(box, answer);
        if (answer != L"leave" && !WaitUntilGone(box, options.timeoutMs)) return 4;
    }
    return 0;
}
