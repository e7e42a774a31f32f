// Tidewarden, the simulation engine that the client starts for each game.
#include "host/EngineGame.h"

int main(int argc, char** argv) { return EngineMain(argc, argv); }
