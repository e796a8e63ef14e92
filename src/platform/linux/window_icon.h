#pragma once

namespace app {
class WindowsApp;
}

// Gives the application's window the program's icon from the data folder
// ("images/vireska-icon@200.png"); false, leaving the window's icon as it was, when the picture
// is missing or cannot be read.
bool setWindowIcon(app::WindowsApp& application);
