#pragma once
// Numeric ids of the program's resources, commands and controls.  The menu,
// the buttons and the toolbar send the same command ids.

#include <cstdint>

// Templates, the menu, the toolbar strip and the application icon.
inline constexpr int32_t IDD_ABOUTDLG = 100;
inline constexpr int32_t IDR_MAINFRAME = 128;
inline constexpr int32_t IDD_MAINDLG = 129;
inline constexpr int32_t IDD_DATADLG = 203;

// The standard dialog commands: Enter on the default button and Escape.
inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDCANCEL = 2;
// A control that has no id of its own (labels, group boxes).
inline constexpr int32_t IDC_STATIC = -1;

// Commands, shared by the menu, the buttons and the toolbar.
inline constexpr int32_t ID_PARAMETERS = 57666;
inline constexpr int32_t ID_CALCULATE = 57667;  // always grayed, no handler
inline constexpr int32_t ID_SAVE = 57665;
inline constexpr int32_t ID_OPEN = 32783;
inline constexpr int32_t ID_ABOUT = 1005;
inline constexpr int32_t ID_EXIT = 1004;
// The graph kinds' commands; their ids are given by the kinds' table
// (graphs/GraphKinds.cpp), these names kept for the three first kinds.
inline constexpr int32_t ID_GRAPH_PHASE = 32777;
inline constexpr int32_t ID_GRAPH_VELOCITY = 32779;
inline constexpr int32_t ID_GRAPH_HARMONICS = 32778;
inline constexpr int32_t ID_OPTIMISE = 32790;  // the optimiser dialog, menu "Файл"
// The items of the menu "Модель", made from the model's settings
// (ModelMenuItems, res/Resources.h): ID_MODEL_FIRST + the item's index.
inline constexpr int32_t ID_MODEL_FIRST = 32791;
inline constexpr int32_t ID_MODEL_LAST = 32791 + 63;
// Its first item: the space charge of the neighbouring periods on or off.
inline constexpr int32_t ID_MODEL_TRAIN = ID_MODEL_FIRST;
// The user's manual (docs/README.md) in the desktop's viewer: key F1.
inline constexpr int32_t ID_MANUAL = ID_MODEL_LAST + 1;
// The frequency response's command (its id is the kinds' table's), the
// choice of a tube's axes in SI units (menu "Графики", a checkable item) and
// the frequency range of the response (menu "Графики").
inline constexpr int32_t ID_GRAPH_FREQUENCY = 32870;
inline constexpr int32_t ID_VIEW_SI = 32871;
inline constexpr int32_t ID_FREQUENCY_RANGE = 32872;

// Controls of the main window.
inline constexpr int32_t IDC_GRAPH = 1009;
inline constexpr int32_t IDC_PROGRESS = 1010;
inline constexpr int32_t IDC_GRAPHS_LABEL = 1045;
inline constexpr int32_t IDC_GRAPH_TITLE = 1046;
inline constexpr int32_t IDC_STATUS = 1047;
inline constexpr int32_t IDC_TOOLBAR = 59392;

// Controls of the about box.
inline constexpr int32_t IDC_AUTHOR_LINK = 1007;
inline constexpr int32_t IDC_SITE_LINK = 1008;

// Controls of the parameters dialog.  The table edits run along the rows:
// column i (drift tube i+1, i = 0 … 8) of the AM row is IDC_MODULATION_FIRST + i,
// of the length row IDC_LENGTH_FIRST + i, of the phase row IDC_PHASE_FIRST + i.
inline constexpr int32_t IDC_PLASMA_FREQ = 1003;
inline constexpr int32_t IDC_POINTS = 1004;
inline constexpr int32_t IDC_COULOMB_DECAY = 1006;
inline constexpr int32_t IDC_MODULATION_FIRST = 1013;
inline constexpr int32_t IDC_LENGTH_FIRST = 1022;
inline constexpr int32_t IDC_PHASE_FIRST = 1031;
inline constexpr int32_t IDC_RESONATORS_SPIN = 1041;
inline constexpr int32_t IDC_PARTICLES = 1042;
inline constexpr int32_t IDC_RESONATORS = 1043;
inline constexpr int32_t IDC_HARMONICS = 1044;
