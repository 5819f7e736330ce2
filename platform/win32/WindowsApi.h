#pragma once
// The one door to the Windows headers: only platform/win32 includes this.

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

// Lower case: the cross compiler's file system is case sensitive.
#include <windows.h>
#include <shellapi.h>
#include <commctrl.h>
#include <objbase.h>
#include <oleauto.h>
#include <wtsapi32.h>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");
