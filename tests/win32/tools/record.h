// The record that the test tools under Wine write for the test: one line per
// event, appended to the file that TESSALY_TEST_RECORD names (a Windows path).
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace tessaly_test {

inline std::string environment(const char* name)
{
    char value[4096];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

inline void record(const char* format, ...)
{
    const std::string path = environment("TESSALY_TEST_RECORD");
    if (path.empty())
        return;
    char line[8192];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line - 1, format, arguments);
    va_end(arguments);
    if (length < 0)
        return;
    std::string text(line, length < static_cast<int>(sizeof line - 1) ? length : sizeof line - 2);
    text += '\n';
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// Bytes as lower-case hex, so that any text survives the line format.
inline std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace tessaly_test
