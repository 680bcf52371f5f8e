// window.cpp -- the SDL2 window front end: the machine's frames on the desktop, key presses into it
//
// Two threads. At each retrace the machine's thread brings its copy of the
// frame up to date, converting only the rows that changed (FrameUpdater),
// copies those rows into a hand-over slot and wakes the window thread; the
// window thread owns everything SDL (video, events, renderer), takes the rows
// and presents the newest frame, uploading only them, so that a present
// blocked on vsync never holds up the virtual clock. A retrace that changed
// nothing is not presented again. Key presses travel back through
// a queue that the machine's thread empties at its next retrace or idle call.
// While the Pause key holds the machine, the window goes on showing the card's
// scan-out (a text cursor blinks) and its title says so.
// StartWindow opens the window, hidden, and the renderer starts while the
// command line goes on (window_prepared.cpp); Show puts it on screen.
#include "host/sdl_library.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

#include "host/frame_updater.h"
#include "host/keys.h"
#include "host/png.h"
#include "host/program_name.h"
#include "host/window_canvas.h"
#include "host/window_observer.h"
#include "host/window_probe.h"
#include "host/window_screenshot.h"
#include "host/window_start.h"
#include "host/window_view.h"

namespace host {

// The key codes keys.h spells out without SDL.
static_assert(sdl_key::kBackspace == SDLK_BACKSPACE && sdl_key::kTab == SDLK_TAB);
static_assert(sdl_key::kReturn == SDLK_RETURN && sdl_key::kEscape == SDLK_ESCAPE);
static_assert(sdl_key::kSpace == SDLK_SPACE && sdl_key::kDelete == SDLK_DELETE);
static_assert(sdl_key::kCapsLock == SDLK_CAPSLOCK && sdl_key::kPause == SDLK_PAUSE);
static_assert(sdl_key::kF1 == SDLK_F1 && sdl_key::kF5 == SDLK_F5 && sdl_key::kF12 == SDLK_F12);
static_assert(sdl_key::kF1 + 9 == SDLK_F10 && sdl_key::kF1 + 10 == SDLK_F11);
static_assert(sdl_key::kInsert == SDLK_INSERT && sdl_key::kHome == SDLK_HOME);
static_assert(sdl_key::kPageUp == SDLK_PAGEUP && sdl_key::kEnd == SDLK_END);
static_assert(sdl_key::kPageDown == SDLK_PAGEDOWN && sdl_key::kRight == SDLK_RIGHT);
static_assert(sdl_key::kLeft == SDLK_LEFT && sdl_key::kDown == SDLK_DOWN && sdl_key::kUp == SDLK_UP);
static_assert(sdl_key::kKpDivide == SDLK_KP_DIVIDE && sdl_key::kKpMultiply == SDLK_KP_MULTIPLY);
static_assert(sdl_key::kKpMinus == SDLK_KP_MINUS && sdl_key::kKpPlus == SDLK_KP_PLUS);
static_assert(sdl_key::kKpEnter == SDLK_KP_ENTER && sdl_key::kKpPeriod == SDLK_KP_PERIOD);
static_assert(sdl_key::kKp1 == SDLK_KP_1 && sdl_key::kKp1 + 8 == SDLK_KP_9);
static_assert(sdl_key::kKp0 == SDLK_KP_0);

namespace {

constexpr int kBaseWidth = 640, kBaseHeight = 480;

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

KeyMods ModsOf(Uint16 mod) {
    KeyMods mods;
    mods.shift = (mod & KMOD_SHIFT) != 0;
    mods.ctrl = (mod & KMOD_CTRL) != 0;
    mods.alt = (mod & KMOD_ALT) != 0;
    mods.caps_lock = (mod & KMOD_CAPS) != 0;
    mods.num_lock = (mod & KMOD_NUM) != 0;
    return mods;
}

struct FrameSlot {
    pc::Frame frame;
    std::vector<uint8_t> changed;   // per row: changed since the window last took it
    uint64_t number = 0;
    int64_t time_ns = 0;
};

// Copies the rows `changed` names from `from` into `to`, marking them there
// (every row when the size differs).
template <typename Changed>
void CopyChangedRows(const pc::Frame& from, Changed changed, FrameSlot& to) {
    if (to.frame.width != from.width || to.frame.height != from.height) {
        to.frame = from;
        to.changed.assign(size_t(from.height), 1);
        return;
    }
    const size_t width = size_t(from.width);
    for (int y = 0; y < from.height; ++y) {
        if (!changed(y)) continue;
        std::memcpy(to.frame.pixels.data() + size_t(y) * width, from.pixels.data() + size_t(y) * width,
                    width * sizeof(uint32_t));
        to.changed[size_t(y)] = 1;
    }
}

class Window final : public StartedWindow {
public:
    ~Window() override { Close(); }

    // Starts the window thread and returns once the window exists, hidden, or
    // could not be made. The renderer is set up behind the caller's back.
    bool Start(std::string& error);
    void Show(const WindowOptions& options) override;

    void OnRetrace(uint64_t frame_number, int64_t time_ns) override;
    void OnIdle(int64_t now_ns) override;
    void OnHeldFrame() override;
    void Finish(int exit_code) override;

private:
    // The machine's side.
    void HandOver(uint64_t frame_number, int64_t time_ns);
    void TakeHostInput();
    void Wake();
    void Close();

    // The window thread's side.
    void Run();
    bool CreateHiddenWindow(std::string& error);
    bool CreateRenderer(std::string& error);
    void EventLoop();
    void HandleEvent(const SDL_Event& event, bool& repaint);
    void HandleKey(const SDL_KeyboardEvent& key);
    void ShowNow();
    void SetFullscreen(bool on);
    bool TakeFrame();
    void Present(bool record);
    void SaveScreenshot();
    void ShowPaused();
    void Destroy();

    std::thread thread_;

    // Starting: the window thread reports whether the window exists.
    std::mutex start_lock_;
    std::condition_variable start_changed_;
    enum class StartState { Starting, Started, Failed } start_state_ = StartState::Starting;
    std::string start_error_;
    Uint32 wake_event_ = 0;   // set before Started

    // Written by Show before show_requested_ is set; read after it.
    WindowOptions options_;
    std::atomic<bool> show_requested_{false};

    // Frames: scan_ and updater_ are the machine's own; pending_ is handed
    // over under frame_lock_; shown_ is the window thread's.
    pc::IndexedFrame scan_;
    FrameUpdater updater_;
    bool handed_over_ = false;
    std::mutex frame_lock_;
    FrameSlot pending_;
    bool pending_fresh_ = false;
    std::atomic<bool> wake_sent_{false};

    // Keys, the close button and a renderer that failed, from the window
    // thread to the machine's.
    std::mutex key_lock_;
    std::vector<pc::Keystroke> keys_;
    std::atomic<bool> keys_waiting_{false};
    std::atomic<bool> close_requested_{false};
    std::atomic<bool> draw_failed_{false};
    std::string draw_error_;   // set before draw_failed_
    bool power_off_sent_ = false;
    std::atomic<bool> stop_{false};
    // The machine's pause, for the title: set by the machine's thread.
    std::atomic<bool> paused_{false};
    bool title_paused_ = false;   // the window thread's

    // The window thread's own.
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<WindowCanvas> canvas_;
    bool window_shown_ = false;
    // Full screen without a window manager: the window covers the display
    // itself, and `windowed_` is where it goes back to.
    bool covering_ = false;
    SDL_Rect windowed_{};
    FrameSlot shown_;
    std::vector<std::thread> screenshot_writers_;
};

bool Window::Start(std::string& error) {
    if (!VideoMayStart(error)) return false;
    thread_ = std::thread([this] { Run(); });
    std::unique_lock guard(start_lock_);
    start_changed_.wait(guard, [this] { return start_state_ != StartState::Starting; });
    if (start_state_ == StartState::Started) return true;
    guard.unlock();
    thread_.join();
    error = start_error_;
    return false;
}

void Window::Show(const WindowOptions& options) {
    options_ = options;
    show_requested_.store(true, std::memory_order_release);
    Wake();
}

void Window::Wake() {
    SDL_Event wake{};
    wake.type = wake_event_;
    SDL_PushEvent(&wake);
}

void Window::OnRetrace(uint64_t frame_number, int64_t time_ns) {
    HandOver(frame_number, time_ns);
    TakeHostInput();
}

void Window::OnHeldFrame() {
    HandOver(pc::FramesShown(), pc::NowNs());
    TakeHostInput();
}

void Window::HandOver(uint64_t frame_number, int64_t time_ns) {
    pc::RenderIndexedFrame(scan_);
    if (!updater_.Update(scan_) && handed_over_) return;   // the window shows this already
    handed_over_ = true;
    {
        std::lock_guard guard(frame_lock_);
        CopyChangedRows(updater_.Picture(), [this](int y) { return updater_.Changed(y); }, pending_);
        pending_.number = frame_number;
        pending_.time_ns = time_ns;
        pending_fresh_ = true;
    }
    if (!wake_sent_.exchange(true)) Wake();
}

void Window::OnIdle(int64_t) { TakeHostInput(); }

void Window::TakeHostInput() {
    if (keys_waiting_.load(std::memory_order_acquire)) {
        std::vector<pc::Keystroke> keys;
        {
            std::lock_guard guard(key_lock_);
            keys.swap(keys_);
            keys_waiting_.store(false, std::memory_order_relaxed);
        }
        // One by one: a Pause among them holds the machine, and the next key only resumes it.
        for (const pc::Keystroke& key : keys) {
            TypeKey(options_.end_keys, key);
        }
    }
    if (pc::Paused() != paused_.load(std::memory_order_relaxed)) {
        paused_.store(pc::Paused(), std::memory_order_release);
        Wake();
    }
    if (power_off_sent_) return;
    if (close_requested_.load(std::memory_order_acquire)) {
        power_off_sent_ = true;
        pc::RequestPowerOff(130, ProgramName() + ": the window was closed");
    } else if (draw_failed_.load(std::memory_order_acquire)) {
        power_off_sent_ = true;
        pc::RequestPowerOff(69, ProgramName() + ": " + draw_error_);
    }
}

void Window::Finish(int) { Close(); }

void Window::Close() {
    if (!thread_.joinable()) return;
    stop_.store(true);
    Wake();
    thread_.join();
}

// --- the window thread --------------------------------------------------------

void Window::Run() {
    std::string error;
    const bool started = StartVideo(error) && CreateHiddenWindow(error);
    {
        std::lock_guard guard(start_lock_);
        start_state_ = started ? StartState::Started : StartState::Failed;
        start_error_ = error;
    }
    start_changed_.notify_all();
    if (started) {
        if (!CreateRenderer(error)) {
            draw_error_ = error;
            draw_failed_.store(true, std::memory_order_release);
        }
        EventLoop();
    }
    Destroy();
}

bool Window::CreateHiddenWindow(std::string& error) {
    wake_event_ = SDL_RegisterEvents(1);
    if (wake_event_ == Uint32(-1)) {
        error = std::string("cannot open a window (") + SDL_GetError() + ")";
        return false;
    }
    SDL_Rect usable{};
    int scale = 1;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) scale = OpeningScale(usable.w, usable.h);
    window_ = SDL_CreateWindow("velmora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kBaseWidth * scale, kBaseHeight * scale,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!window_) {
        error = std::string("cannot open a window (") + SDL_GetError() + ")";
        return false;
    }
    SDL_SetWindowMinimumSize(window_, kBaseWidth / 4, kBaseHeight / 4);
    SDL_ShowCursor(SDL_DISABLE);   // the show has no pointer; it is hidden over the window only
    return true;
}

bool Window::CreateRenderer(std::string& error) {
    renderer_ = host::CreateRenderer(window_, error);
    if (!renderer_) return false;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) == 0 && info.name) {
        if (WindowObserver* observer = CurrentWindowObserver()) observer->OnRenderer(info.name);
    }
    canvas_ = std::make_unique<WindowCanvas>(renderer_, (info.flags & SDL_RENDERER_SOFTWARE) != 0);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
    return true;
}

void Window::EventLoop() {
    while (!stop_.load()) {
        SDL_Event event;
        if (!SDL_WaitEvent(&event)) {
            SDL_Delay(1);
            continue;
        }
        bool repaint = false;
        do {
            HandleEvent(event, repaint);
        } while (SDL_PollEvent(&event));
        if (stop_.load()) break;
        if (!window_shown_) {
            if (!show_requested_.load(std::memory_order_acquire)) continue;
            ShowNow();
            repaint = true;
        }
        ShowPaused();
        if (TakeFrame()) {
            Present(true);
        } else if (repaint) {
            Present(false);
        }
    }
}

void Window::ShowNow() {
    if (options_.fullscreen) SetFullscreen(true);
    SDL_ShowWindow(window_);
    window_shown_ = true;
}

void Window::SetFullscreen(bool on) {
    if (WindowManagerDoesFullscreen(window_)) {
        SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        return;
    }
    if (on == covering_) return;
    if (on) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &bounds) != 0) return;
        SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
        SDL_SetWindowPosition(window_, bounds.x, bounds.y);
        SDL_SetWindowSize(window_, bounds.w, bounds.h);
        SDL_RaiseWindow(window_);
    } else {
        SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    }
    covering_ = on;
}

void Window::ShowPaused() {
    const bool paused = paused_.load(std::memory_order_acquire);
    if (paused == title_paused_) return;
    title_paused_ = paused;
    SDL_SetWindowTitle(window_, paused ? "velmora (paused)" : "velmora");
}

void Window::HandleEvent(const SDL_Event& event, bool& repaint) {
    switch (event.type) {
    case SDL_QUIT:
        close_requested_.store(true, std::memory_order_release);
        break;
    case SDL_KEYDOWN:
        HandleKey(event.key);
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            close_requested_.store(true, std::memory_order_release);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
            if (canvas_) canvas_->Repaint();
            repaint = true;
            break;
        default:
            break;
        }
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        if (canvas_) canvas_->Invalidate();
        repaint = true;
        break;
    default:
        break;
    }
}

void Window::HandleKey(const SDL_KeyboardEvent& key) {
    const int code = int(key.keysym.sym);
    const KeyMods mods = ModsOf(key.keysym.mod);
    switch (WindowOwnKey(code, mods)) {
    case WindowKey::ToggleFullscreen:
        if (!key.repeat) SetFullscreen(!covering_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) == 0);
        return;
    case WindowKey::Screenshot:
        if (!key.repeat) SaveScreenshot();
        return;
    case WindowKey::None:
        break;
    }
    // Held keys repeat, as a PC keyboard's typematic does.
    if (const auto stroke = MapKey(code, mods)) {
        std::lock_guard guard(key_lock_);
        keys_.push_back(*stroke);
        keys_waiting_.store(true, std::memory_order_release);
    }
}

bool Window::TakeFrame() {
    wake_sent_.store(false);
    std::lock_guard guard(frame_lock_);
    if (!pending_fresh_) return false;
    CopyChangedRows(pending_.frame, [this](int y) { return pending_.changed[size_t(y)] != 0; }, shown_);
    std::fill(pending_.changed.begin(), pending_.changed.end(), uint8_t(0));
    shown_.number = pending_.number;
    shown_.time_ns = pending_.time_ns;
    pending_fresh_ = false;
    return true;
}

void Window::Present(bool record) {
    if (!canvas_) return;
    canvas_->Draw(shown_.frame, shown_.changed, options_.scale);
    if (!record || shown_.frame.width <= 0) return;
    if (WindowObserver* observer = CurrentWindowObserver()) {
        observer->OnPresent({shown_.number, shown_.time_ns, SteadyNs()});
    }
}

void Window::SaveScreenshot() {
    if (shown_.frame.width <= 0) return;
    // Encoding takes longer than a frame: it must not hold up the presents.
    screenshot_writers_.emplace_back([frame = shown_.frame, stamp = ScreenshotStamp()] {
        std::string error;
        const std::string name =
            WriteNewPng(frame, [&](int attempt) { return ScreenshotName(stamp, attempt); }, error);
        if (!name.empty()) {
            std::cerr << ProgramName() << ": screenshot " << name << std::endl;
        } else {
            std::cerr << ProgramName() << ": screenshot not written: " << error << std::endl;
        }
    });
}

void Window::Destroy() {
    for (std::thread& writer : screenshot_writers_) writer.join();
    screenshot_writers_.clear();
    canvas_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    renderer_ = nullptr;
    window_ = nullptr;
    if (SdlLoaded()) SDL_Quit();
}

}  // namespace

std::unique_ptr<StartedWindow> StartWindow(std::string& error) {
    auto window = std::make_unique<Window>();
    if (!window->Start(error)) return nullptr;
    return window;
}

}  // namespace host
