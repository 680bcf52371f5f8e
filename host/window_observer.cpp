// window_observer.cpp -- the one place the window's observer is kept
#include "host/window_observer.h"

#include <atomic>

namespace host {

namespace {

std::atomic<WindowObserver*> observer{nullptr};

}  // namespace

void SetWindowObserver(WindowObserver* next) { observer.store(next, std::memory_order_release); }

WindowObserver* CurrentWindowObserver() { return observer.load(std::memory_order_acquire); }

}  // namespace host
