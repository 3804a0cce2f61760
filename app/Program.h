#pragma once
// What the program sets up before its forms exist: the engine's classes,
// the preview window, the sample data behind drive C:, and error messages
// in a message box.

void InitializeProgram();
