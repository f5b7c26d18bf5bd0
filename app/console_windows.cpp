// The console on Windows: standard output as a console, file or pipe, and console input events.

#include "host_console.hpp"

#include "key_event.hpp"

#include <array>
#include <atomic>
#include <string>

#include <windows.h>

namespace tessolan {

namespace {

constexpr DWORD POLL_INTERVAL_MS = 50;

// The portable key rules use Windows' own codes.
static_assert(keys::KEY_MENU == VK_MENU && keys::KEY_F24 == VK_F24 && keys::KEY_NUMPAD0 == VK_NUMPAD0 &&
              keys::KEY_CLEAR == VK_CLEAR && keys::KEY_APPS == VK_APPS && keys::KEY_SCROLL == VK_SCROLL &&
              keys::KEY_PRIOR == VK_PRIOR && keys::KEY_DOWN == VK_DOWN && keys::KEY_DELETE == VK_DELETE);
static_assert(keys::STATE_LEFT_ALT == LEFT_ALT_PRESSED && keys::STATE_RIGHT_ALT == RIGHT_ALT_PRESSED &&
              keys::STATE_ENHANCED == ENHANCED_KEY && keys::STATE_NUMLOCK == NUMLOCK_ON);

// Set by the console's close, log-off and shutdown events, which arrive on a thread of their own.
std::atomic<bool> key_posted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        key_posted = true;
        return TRUE;
    default:
        return FALSE;  // Ctrl+C and Ctrl+Break keep the system's handling
    }
}

// The close, log-off and shutdown handler, from the wait's first look until the tool exits.
class ConsoleEventHandler {
public:
    ConsoleEventHandler() noexcept : installed_(SetConsoleCtrlHandler(on_console_event, TRUE) != 0) {}
    ConsoleEventHandler(const ConsoleEventHandler&) = delete;
    ConsoleEventHandler& operator=(const ConsoleEventHandler&) = delete;
    ~ConsoleEventHandler()
    {
        if (installed_) {
            SetConsoleCtrlHandler(on_console_event, FALSE);
        }
    }

private:
    bool installed_;
};

KeyEvent key_event_of(const KEY_EVENT_RECORD& record)
{
    return {.key_down = record.bKeyDown != 0,
            .virtual_key = record.wVirtualKeyCode,
            .character = record.uChar.UnicodeChar,
            .control_keys = record.dwControlKeyState};
}

// Takes every pending event; true when one of them was a key that ends the wait.
bool key_pressed(HANDLE input)
{
    bool pressed = false;
    DWORD pending = 0;
    while (GetNumberOfConsoleInputEvents(input, &pending) != 0 && pending > 0) {
        std::array<INPUT_RECORD, 64> records{};
        DWORD count = 0;
        if (ReadConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &count) == 0) {
            return true;  // the console is gone: no key can come any more
        }
        for (DWORD i = 0; i < count; ++i) {
            // Mouse, focus, menu and size events are taken and ignored.
            pressed = pressed || (records[i].EventType == KEY_EVENT &&
                                  key_ends_wait(key_event_of(records[i].Event.KeyEvent)));
        }
    }
    return pressed;
}

}  // namespace

void HostConsole::print_line(std::string_view text)
{
    // WriteFile sends the bytes as they are, to a console, a file or a pipe alike: no text-mode
    // translation can turn the line end into CR CR LF.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        return;
    }
    std::string line(text);
    line += "\r\n";
    std::string_view rest = line;
    while (!rest.empty()) {
        DWORD written = 0;
        if (WriteFile(output, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) == 0 ||
            written == 0) {
            return;
        }
        rest.remove_prefix(written);
    }
}

void HostConsole::wait_for_key()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE || GetConsoleMode(input, &mode) == 0) {
        return;  // not a console: no key press can arrive
    }
    const ConsoleEventHandler handler;
    while (!key_pressed(input) && !key_posted) {
        // Sleeps, waking early when input arrives; some consoles (Wine's on a terminal) read their
        // input only while a program waits on it.
        if (WaitForSingleObject(input, POLL_INTERVAL_MS) == WAIT_FAILED) {
            Sleep(POLL_INTERVAL_MS);
        }
    }
}

}  // namespace tessolan
