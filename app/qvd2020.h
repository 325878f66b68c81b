// The program qvd2020: the root folder and its settings, the style, the demo
// root when asked for, the check for the startup database, then the main
// window with the data module, the start-up and the login.
//
//   qvd2020 [--demo]     --demo: make a demo root first when the root holds
//                        no startup database (otherwise the program asks)
#pragma once

namespace cvl::app {

/// Runs the program inside the QApplication made by main; its exit code.
int RunProgram(int argc, char** argv);

}  // namespace cvl::app
