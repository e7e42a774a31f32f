// The pending request and the editor's level file.
#include "session/PendingRequest.h"

int32_t PendingRequest = 0;
std::optional<std::string> EditorLevelFile;
