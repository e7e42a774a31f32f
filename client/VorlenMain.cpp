// Vorlen, the game client: start-up, then the message loop until the quit request.
#include <string>
#include <vector>

#include "platform/startup/MessageLoop.h"

int main(int argc, char** argv) { return ClientWinMain(std::vector<std::string>(argv, argv + argc)); }
