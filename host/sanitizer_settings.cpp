// sanitizer_settings.cpp -- LeakSanitizer's settings, compiled into each program of the sanitizer build only
//
// SDL loads libdbus for the screensaver and input-method services and unloads
// it at SDL_Quit, leaving the library's own allocations unreachable: not ours
// to free.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

// Without the summary of suppressions used, which would add lines to the
// program's standard error.
extern "C" __attribute__((used)) const char* __lsan_default_options() {
    return "print_suppressions=0";
}
