#pragma once
// A saved capture reopened: a JSON Lines file (the window's save, or
// `wendle --log --json` in either schema) in a main window of its own that
// watches nothing. It is read-only: Pause, Clear, the kinds, the
// normal-process box and the line cap are off; the list, its columns, the
// find bar, the process tree and the report, CSV and JSON exports work on
// the file's events. Its title names the file; it reads and saves no
// settings, so the live window's stay as they are.
//
// Lines that cannot be read are left out and named in one message once the
// window shows; a file that cannot be opened, or has lines and no event
// among them (not a capture), opens no window.
#include <QString>

class QWidget;
class TMainForm;
struct TMainFormOptions;

// Opens `path` in a window of its own, shown. `owner` (may be null) is the
// window it opens from: the new one is its child window and closes with it,
// and the owner's paths and settings file are used. Throws
// std::runtime_error with a message for the user where the file cannot be
// read.
TMainForm* OpenCaptureWindow(const QString& path, TMainForm* owner, const TMainFormOptions& options);

// "Open Capture..." in the form's popup menu, and files dropped on it.
void InstallCaptureOpening(TMainForm& form);
