#pragma once
// The program's entry point in the class library's form: picks the window backend for this
// machine, runs the application object's InitInstance and ends the process when it returns.

int AfxWinMain();
