#pragma once
// What screen readers learn of the program's widgets beyond what Qt tells
// them (through AT-SPI on Linux desktops).
//
// Contract, once InstallAccessibility has run:
// - A top-level window that is a plain QWidget (the main window) is a frame,
//   as a QMainWindow is; Qt alone calls it a filler, which screen readers
//   skip over.
// - A line edit that a TUpDown steps is a spin button: its value is the
//   edit's number (the up-down's position while the text is no number), its
//   range the up-down's; a screen reader hears the new value at each step.
//   Its text stays readable as the edit's.
// - The cells of a QTableView offer their text (the Text interface), so a
//   screen reader reads, spells and reviews a cell as it does other text;
//   header cells, selection, the current cell and the focus events Qt sends
//   for the view work as with Qt's own table.
// Call once, after the application object exists.

void InstallAccessibility();
