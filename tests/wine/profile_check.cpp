// Reads one value of a profile file through Windows' own profile function
// and writes it to standard output in UTF-8, so a script can compare it:
//
//   profile_check.exe FILE SECTION KEY
//
// Exit code 0 when the key was found, 1 when not, 2 on wrong use.
#include <windows.h>
#include <shellapi.h>

#include <string>

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 4)
        return 2;
    // The same 2048-character buffer the tool's profile reads use; a default
    // that no real value has tells "absent" from "empty".
    const wchar_t* absent = L"\x1f<absent>";
    wchar_t value[2048] = {};
    GetPrivateProfileStringW(argv[2], argv[3], absent, value, 2048, argv[1]);
    const bool found = std::wstring(value) != absent;
    const int n = WideCharToMultiByte(CP_UTF8, 0, value, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, value, -1, utf8.data(), n, nullptr, nullptr);
    utf8.resize(utf8.size() - 1);
    utf8 += '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    LocalFree(argv);
    return found ? 0 : 1;
}
