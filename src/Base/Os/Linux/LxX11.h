// What the program needs of the X server beyond SDL.
#pragma once
#include <cstdint>

// Finds a top-level window whose class name begins with classPrefix and whose
// title equals title (compared over 255 bytes), and asks the window manager
// to raise and focus it. False when there is no display or no such window.
bool LxActivateWindow(const char classPrefix[], const char title[]);

struct SDL_Window;
// Names the window's class (WM_CLASS) for other programs; nothing off X11.
void LxX11SetWindowClass(SDL_Window* window, const char className[]);

// The SDL window behind one of ours (LxWindow.cpp), null for an unknown handle.
SDL_Window* LxWindowSdl(uint32_t window);

union SDL_Event;
// The display server's own time (ms on its clock, wrapping) of a key or
// button event that SDL handed over whole as its window-system event; false
// for any other. SDL stamps its own events when it reads them, once a frame.
bool LxX11InputEventTime(const SDL_Event& event, uint32_t* ms);
