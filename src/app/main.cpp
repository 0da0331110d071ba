// lumetravox-installer: the online installer of 澜音工坊.
#include <string>
#include <vector>

#include "app/installer_app.h"

int main(int argc, char** argv) { return App::RunInstaller(std::vector<std::string>(argv, argv + argc)); }
