#pragma once
// The windowing platform the program runs on. It places its own windows (the designed
// places, the arrangement after loading), which only X11 allows; on a Wayland desktop it
// therefore runs through XWayland. A platform the user chose in QT_QPA_PLATFORM is kept.
//
// Must run before the application object is made.
void ChooseWindowingPlatform();
