#include "win32/Dialogs.h"

#include <commctrl.h>
#include <shobjidl.h>

#include <cstdio>
#include <string_view>

#include "platform/win32/Utf16.h"
#include "viewer/NumberTypeAhead.h"
#include "win32/LargeIcon.h"
#include "win32/WinHandles.h"
#include "win32/resource.h"

namespace win {
namespace {

constexpr wchar_t kPickerTitle[] = L"属性设置";

// Places a dialog over the middle of its owner, as dialogs without a position of
// their own appear; kept on the owner's monitor.
void CentreOverOwner(HWND dialog) {
  HWND owner = GetWindow(dialog, GW_OWNER);
  RECT area{};
  if (owner == nullptr || !GetWindowRect(owner, &area)) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTOPRIMARY), &monitor);
    area = monitor.rcWork;
  }
  RECT own{};
  GetWindowRect(dialog, &own);
  const LONG width = own.right - own.left;
  const LONG height = own.bottom - own.top;
  SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// What the About box shows beside its texts: the program's icon, made for the box's DPI
// when it opens and owned until the box has gone.
struct AboutState {
  HINSTANCE hInstance = nullptr;
  CIconHandle icon;
};

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* state = reinterpret_cast<AboutState*>(lParam);
      state->icon = LoadLargeIcon(state->hInstance, IDR_MAINFRAME, GetDpiForWindow(dialog));
      // The control takes the icon's size.
      if (state->icon)
        SendDlgItemMessageW(dialog, IDC_ABOUT_ICON, STM_SETICON, reinterpret_cast<WPARAM>(state->icon.Get()), 0);
      CentreOverOwner(dialog);
      return TRUE;  // the focus goes to OK, the first tab stop
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

// What the go-to dialog reads when it opens and what it gives back.
struct GotoState {
  std::int32_t nCount = 0;
  std::int32_t nCurrent = -1;
  std::int32_t nSelected = -1;
  CNumberTypeAhead typeAhead;
};

// The number list's own handling of typed digits: the list control would take each
// digit as the start of a new entry, so "25" would pick 5.
LRESULT CALLBACK NumberListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                                DWORD_PTR data) {
  auto* state = reinterpret_cast<GotoState*>(data);
  switch (message) {
    case WM_CHAR:
      if (wParam >= L'0' && wParam <= L'9') {
        const std::optional<std::int32_t> entry = state->typeAhead.Type(
            static_cast<char>(wParam), static_cast<std::uint32_t>(GetMessageTime()), state->nCount);
        if (entry) SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(*entry), 0);
        return 0;
      }
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(list, &NumberListProc, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(list, message, wParam, lParam);
}

INT_PTR CALLBACK GotoProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      auto* state = reinterpret_cast<GotoState*>(lParam);
      CentreOverOwner(dialog);
      HWND list = GetDlgItem(dialog, IDC_PAGE);
      for (std::int32_t i = 1; i <= state->nCount; ++i) {
        wchar_t number[16];
        std::swprintf(number, sizeof(number) / sizeof(number[0]), L"%d", static_cast<int>(i));
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(number));
      }
      SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(state->nCurrent), 0);
      SetWindowSubclass(list, &NumberListProc, 0, reinterpret_cast<DWORD_PTR>(state));
      // The number list takes the keyboard; OK stays the default button for Enter.
      SetFocus(list);
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        auto* state = reinterpret_cast<GotoState*>(GetWindowLongPtrW(dialog, DWLP_USER));
        state->nSelected = static_cast<std::int32_t>(SendDlgItemMessageW(dialog, IDC_PAGE, CB_GETCURSEL, 0, 0));
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

void RunAboutBox(HINSTANCE instance, HWND owner) {
  AboutState state;
  state.hInstance = instance;
  DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), owner, &AboutProc, reinterpret_cast<LPARAM>(&state));
}

bool RunGotoDialog(HINSTANCE instance, HWND owner, std::int32_t count, std::int32_t current, std::int32_t& index) {
  GotoState state;
  state.nCount = count;
  state.nCurrent = current;
  const INT_PTR result =
      DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_GOTO), owner, &GotoProc, reinterpret_cast<LPARAM>(&state));
  if (result != IDOK) return false;
  index = state.nSelected;
  return true;
}

std::string WithoutTrailingDot(std::string path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  const std::size_t size = path.size();
  if (size < 2 || path[size - 1] != '.' || !separator(path[size - 2])) return path;
  // What stays without the separator: a root ("C:", or nothing for "\.") keeps it.
  const std::string_view rest(path.data(), size - 2);
  const bool bRoot = rest.empty() || rest.back() == ':';
  path.resize(bRoot ? size - 1 : size - 2);
  return path;
}

bool RunFolderPicker(HWND owner, std::string& folder) {
  // COM for this thread while the picker runs.
  CComApartment apartment;
  CComPtr<IFileDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.Put())))) {
    return false;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // Folders with a file-system path only; the current directory and the list of recent
  // documents stay as they are.
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR |
                     FOS_DONTADDTORECENT);
  dialog->SetTitle(kPickerTitle);

  std::wstring start;
  if (platform::Utf8ToUtf16(WithoutTrailingDot(folder), start) && !start.empty()) {
    CComPtr<IShellItem> item;
    if (SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(item.Put())))) {
      dialog->SetFolder(item.Get());
    }
  }
  if (FAILED(dialog->Show(owner))) return false;  // cancelled

  CComPtr<IShellItem> result;
  if (FAILED(dialog->GetResult(result.Put()))) return false;
  PWSTR path = nullptr;
  if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) return false;
  const CTaskString owned(path);
  std::string chosen;
  if (!platform::Utf16ToUtf8(owned.Get(), chosen)) return false;
  folder = WithoutTrailingDot(std::move(chosen));
  return true;
}

}  // namespace win
