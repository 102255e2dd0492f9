#pragma once

// The editor snapshot's way of reading a window's pixels back from the platform's windowing system.
#if defined(_WIN32)
#include "Win32WindowGrabber.h"
using WindowGrabber = Win32WindowGrabber;
#else
#include "X11WindowGrabber.h"
using WindowGrabber = X11WindowGrabber;
#endif
