// How the program's windows appear to assistive technology (screen readers, automation).
#pragma once

// Makes every top-level window built on a plain QWidget (the tool windows) a window to
// the accessibility tree, named by its title; Qt would report such a widget as a filler.
// Safe to call more than once.
void install_window_accessibility();
